/*
 * Defines the item error values and Validate, which checks ID before Spec and returns only the
 * first failure found.
 */
#include "openrtb/openrtb3/errors.h"
#include "openrtb/openrtb3/request.h"

namespace openrtb3 {

const errors::ErrorValue ErrInvalidItemID{"openrtb: item ID missing"};
const errors::ErrorValue ErrInvalidItemSpec{"openrtb: item Spec missing"};

errors::ErrorRef Item::Validate() const {
  if (ID.empty()) {
    return &ErrInvalidItemID;
  }
  if (!Spec) {
    return &ErrInvalidItemSpec;
  }
  return nullptr;
}

}  // namespace openrtb3
