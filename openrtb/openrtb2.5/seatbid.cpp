/*
 * Checks one buyer seat: it needs at least one bid, and each bid is checked in order until one
 * fails.
 */
#include "openrtb/openrtb2.5/seatbid.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidSeatBidBid{"openrtb: seatbid is missing bids"};

errors::ErrorRef SeatBid::Validate() const {
  if (Bid.empty()) {
    return &ErrInvalidSeatBidBid;
  }
  for (const std::optional<openrtb::Bid>& bid : Bid) {
    if (!bid) {
      return &ErrInvalidBidNoID;
    }
    if (errors::ErrorRef err = bid->Validate()) {
      return err;
    }
  }
  return nullptr;
}

}  // namespace openrtb
