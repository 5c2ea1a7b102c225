/*
 * Checks one impression: it needs an id, may carry at most one of banner, video and native, and a
 * present video must pass its own check.
 */
#include "openrtb/openrtb2.5/impression.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidImpNoID{"openrtb: impression ID missing"};
const errors::ErrorValue ErrInvalidImpMultiAssets{"openrtb: impression has multiple assets"};

errors::ErrorRef Impression::Validate() const {
  if (ID.empty()) {
    return &ErrInvalidImpNoID;
  }
  // For example, banner plus native counts 2 and fails, while an impression with none of the three
  // counts 0 and passes.
  if ((Banner ? 1 : 0) + (Video ? 1 : 0) + (Native ? 1 : 0) > 1) {
    return &ErrInvalidImpMultiAssets;
  }
  if (Video) {
    return Video->Validate();
  }
  return nullptr;
}

}  // namespace openrtb
