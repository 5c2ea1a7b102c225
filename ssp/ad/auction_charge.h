#pragma once

#include <cstdint>

#include "platform/http/body_budget.h"

namespace ad {

// What one auction holds of the body budget: the door's charge for its ad request, and on top of
// it what the auction keeps of every DSP answer and of the requests for its win records until it
// ends. The reservation never shrinks, so the charge only grows.
class AuctionCharge {
 public:
  // `held`: the ad request's reservation, already grown to the door's charge; none outside a
  // server, where every charge is taken. `handling_multiple`: the budget bytes one of its body
  // bytes holds (http_body_handling_multiple).
  AuctionCharge(http::BodyReservation* held, std::uint64_t handling_multiple)
      : held_(held), total_(held == nullptr ? 0 : held->held() * handling_multiple) {}

  // Charges `bytes` more, held until the auction ends; false, and nothing charged, when the
  // budget cannot take them.
  bool Take(std::uint64_t bytes);
  // Holds at least `bytes` for reading one answer. What one answer's reading held serves the
  // next one's, so the auction holds what its largest reading took; false, and nothing more
  // charged, when the budget cannot take it.
  bool TakeForReading(std::uint64_t bytes);

  // Budget bytes the auction holds so far, the door's charge included.
  std::uint64_t total() const { return total_; }

 private:
  http::BodyReservation* held_;
  std::uint64_t total_;
  std::uint64_t reading_ = 0;  // of total_
};

}  // namespace ad
