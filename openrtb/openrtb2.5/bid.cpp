/*
 * Checks a decoded bid for its two required identifiers and reports the first one found empty as a
 * shared error value.
 */
#include "openrtb/openrtb2.5/bid.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidBidNoID{"openrtb: bid is missing ID"};
const errors::ErrorValue ErrInvalidBidNoImpID{"openrtb: bid is missing impression ID"};

errors::ErrorRef Bid::Validate() const {
  if (ID.empty()) {
    return &ErrInvalidBidNoID;
  }
  if (ImpID.empty()) {
    return &ErrInvalidBidNoImpID;
  }
  return nullptr;
}

}  // namespace openrtb
