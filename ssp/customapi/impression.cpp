/*
 * Validates one impression by running checks in order and stopping at the first failure. The
 * checks are ID, then a single asset, then the video's own checks. It returns that check's error
 * address, or nullptr when every check passes.
 */
#include "ssp/customapi/impression.h"

#include "ssp/customapi/errors.h"

namespace customapi {

errors::ErrorRef Video::Validate() const {
  if (Mimes.empty()) {
    return &ErrInvalidVideoNoMimes;
  }
  // A video passes with either a non-empty protocols list or the older single Protocol; it fails
  // only when Protocol is 0 and the list is empty.
  if (Protocol == 0 && Protocols.empty()) {
    return &ErrInvalidVideoNoProtocols;
  }
  return nullptr;
}

int Impression::assetCount() const { return (Banner ? 1 : 0) + (Video ? 1 : 0) + (Native ? 1 : 0); }

errors::ErrorRef Impression::Validate() const {
  if (ID.empty()) {
    return &ErrInvalidImpNoID;
  }
  if (assetCount() > 1) {
    return &ErrInvalidImpMultiAssets;
  }
  if (Video) {
    return Video->Validate();
  }
  return nullptr;
}

}  // namespace customapi
