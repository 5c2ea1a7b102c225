/*
 * Take grows the auction's running total, and the reservation with it; TakeForReading charges only
 * what exceeds the largest earlier reading.
 */
#include "ssp/ad/auction_charge.h"

#include <limits>

namespace ad {

bool AuctionCharge::Take(std::uint64_t bytes) {
  // An overflowing sum is refused before the reservation is asked.
  if (bytes > std::numeric_limits<std::uint64_t>::max() - total_) {
    return false;
  }
  if (held_ != nullptr && !held_->GrowToCharge(total_ + bytes)) {
    return false;
  }
  total_ += bytes;
  return true;
}

bool AuctionCharge::TakeForReading(std::uint64_t bytes) {
  if (bytes <= reading_) {
    return true;
  }
  if (!Take(bytes - reading_)) {
    return false;
  }
  reading_ = bytes;
  return true;
}

}  // namespace ad
