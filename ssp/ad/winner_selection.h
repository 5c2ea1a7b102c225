#pragma once

#include <map>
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

// Best bid per impression of one seat, in the order the seat first names each impression; among
// equal prices the later bid wins. Null bids are passed over.
std::vector<result> new25(const openrtb::BidResponse& answer, const openrtb::SeatBid& seat,
                          int64_t bidderid);
std::vector<result> new30(const openrtb3::Response& answer, const openrtb3::SeatBid& seat,
                          int64_t bidderid);

struct Selection {
  std::map<std::string, customapi::CustomResponse> winners;  // by impression id
  std::vector<std::string> lnotices;                         // loss notice URLs, in build order
  std::map<std::string, size_t> winner_place;  // by impression id: the answer list place that won
};

// Keeps the highest bid per impression over all answers. The first candidate for an impression
// is filed (with its DSP's second-price buffer when its `at` is 2); a later one replaces it only
// with a strictly higher price, otherwise it gets a loss notice URL.
Selection GetHighestBid(const std::vector<bidderResponse>& arrRes);

}  // namespace ad
