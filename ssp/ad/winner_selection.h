#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ssp/ad/bidder_response.h"
#include "ssp/customapi/custom_response.h"

namespace ad {

// A seat's best bid for one impression: `cr` in answer form with `Price` as bid (`p`), and the
// loss URL of the seat's first bid for that impression.
struct result {
  customapi::CustomResponse cr;
  double p = 0;
  std::string lurl;
};

// The impression ids of the ad request: only bids naming one of them can win.
using OfferedImps = std::set<std::string, std::less<>>;

// Bids of one answer that could not take part, for its one log line.
struct PassedOver {
  size_t count = 0;
  std::string first;  // what was wrong with the first of them
};

// Best bid per impression of one seat, in the order the seat first names each impression; among
// equal prices the later bid wins. Null bids are passed over, and so are bids whose price is not
// a finite number above 0 or that name an impression not in `offered` (counted in `passed`).
std::vector<result> new25(const openrtb::BidResponse& answer, const openrtb::SeatBid& seat,
                          int64_t bidderid, const OfferedImps& offered, PassedOver& passed);
std::vector<result> new30(const openrtb3::Response& answer, const openrtb3::SeatBid& seat,
                          int64_t bidderid, const OfferedImps& offered, PassedOver& passed);

struct Selection {
  std::map<std::string, customapi::CustomResponse> winners;  // by impression id
  std::vector<std::string> lnotices;                         // loss notice URLs, in build order
  std::map<std::string, size_t> winner_place;  // by impression id: the answer list place that won
};

// Keeps the highest bid per impression over all answers. The first candidate for an impression
// is filed (with its DSP's second-price buffer when its `at` is 2); a later one replaces it only
// with a strictly higher price, otherwise it gets a loss notice URL. Only bids for `offered`
// impressions with a finite price above 0 take part, and a candidate whose buffered price is not
// finite is passed over too; each answer with such bids gets one line in the service log.
// The bytes of the texts a winner holds.
uint64_t TextBytes(const customapi::CustomResponse& cr);

// Takes `bytes` more of what the auction may hold; false when its charge cannot take them.
using HoldBytes = std::function<bool(uint64_t bytes)>;

// `answer_at(i)` is the i-th of the `count` answers, in list order. With `hold`, each winner
// filed and each loss notice URL built is charged as it is made, since every one copies texts of
// its answer: a candidate the charge refuses is passed over, a loss notice it refuses dropped.
Selection GetHighestBid(size_t count, const std::function<const bidderResponse&(size_t)>& answer_at,
                        const OfferedImps& offered, const HoldBytes& hold = {});
inline Selection GetHighestBid(const std::vector<bidderResponse>& arrRes,
                               const OfferedImps& offered) {
  return GetHighestBid(
      arrRes.size(), [&](size_t i) -> const bidderResponse& { return arrRes[i]; }, offered);
}

}  // namespace ad
