/*
 * Checks a bid response: it needs an id and at least one seat, then each seat is checked in order
 * and the first seat error is returned.
 */
#include "openrtb/openrtb2.5/bidresponse.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidRespNoID{"openrtb: response missing ID"};
const errors::ErrorValue ErrInvalidRespNoSeatBids{"openrtb: response missing seatbids"};

errors::ErrorRef BidResponse::Validate() const {
  if (ID.empty()) {
    return &ErrInvalidRespNoID;
  }
  if (SeatBid.empty()) {
    return &ErrInvalidRespNoSeatBids;
  }
  for (const openrtb::SeatBid& seat : SeatBid) {
    if (errors::ErrorRef err = seat.Validate()) {
      return err;
    }
  }
  return nullptr;
}

}  // namespace openrtb
