#pragma once

#include "platform/errors/error_value.h"

namespace openrtb3 {

// Failures of `Item::Validate`; compared by address.
extern const errors::ErrorValue ErrInvalidItemID;
extern const errors::ErrorValue ErrInvalidItemSpec;

}  // namespace openrtb3
