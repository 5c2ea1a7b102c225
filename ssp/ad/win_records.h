#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ssp/ad/auction_charge.h"
#include "ssp/ad/bidder_response.h"
#include "ssp/mongoClient/event_savers.h"

namespace ad {

// What the win saver records for one winner: its own answer id, the answer that won (its place
// in the auction's answers), the DSP and the price in the unit of the win records.
struct WinEvent {
  std::string responseId;
  size_t answer = 0;
  int64_t dsp = 0;
  double price = 0;
};

// The bid requests one auction keeps for its win records, and the records. A request is kept
// while the kept ones and the records fit `bound_bytes` (auction_win_batch_bytes) and the
// auction's charge takes them; a winner's request that was not kept is encoded again. The records
// go out off the auction's path, except that once the kept requests and the records would pass
// what fits, those so far are stored on it, a batch at a time, so one auction never holds them all.
class WinRecords {
 public:
  // The request that DSP entry `entry` was sent, encoded again.
  using EncodeAgain = std::function<std::string(size_t entry)>;
  // Stores a full batch on the auction's path.
  using StoreNow = std::function<void(mongoClient::EventBatch&)>;

  WinRecords(std::uint64_t bound_bytes, AuctionCharge& charge)
      : bound_(bound_bytes), charge_(charge) {}

  // `sent` when it is kept, none when it does not fit.
  std::optional<std::string> Keep(std::string sent);

  // Gives up the kept requests of the answers that won nothing, then adds one record per win, in
  // order, with the request its DSP got. Returns the last batch, for storing off the path.
  mongoClient::EventBatch Store(std::vector<Answered>& answered, const std::vector<WinEvent>& wins,
                                const EncodeAgain& encode_again, const StoreNow& store_now);

 private:
  // Whether kept requests and records of `bytes` in all fit, charging what they hold beyond
  // what was charged for them before.
  bool Fits(std::uint64_t bytes);

  std::uint64_t bound_;
  AuctionCharge& charge_;
  std::uint64_t charged_ = 0;  // of the budget, for kept requests and records together
  std::uint64_t kept_bytes_ = 0;
};

}  // namespace ad
