/*
 * Validates a bid request before use and stops at the first problem: a missing id, no impressions,
 * both site and app, then each impression in list order.
 */
#include "openrtb/openrtb2.5/bidrequest.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidReqNoID{"openrtb: request ID missing"};
const errors::ErrorValue ErrInvalidReqNoImps{"openrtb: request has no impressions"};
const errors::ErrorValue ErrInvalidReqMultiInv{"openrtb: request has multiple inventory sources"};

errors::ErrorRef BidRequest::Validate() const {
  if (ID.empty()) {
    return &ErrInvalidReqNoID;
  }
  if (Imp.empty()) {
    return &ErrInvalidReqNoImps;
  }
  // This runs before the impressions are checked, so a request with both site and app and a bad
  // impression reports the inventory error.
  if (Site && App) {
    return &ErrInvalidReqMultiInv;
  }
  for (const Impression& imp : Imp) {
    if (errors::ErrorRef err = imp.Validate()) {
      return err;
    }
  }
  return nullptr;
}

}  // namespace openrtb
