#pragma once

#include <vector>

#include "platform/errors/error_value.h"
#include "ssp/customapi/custom_request.h"

namespace validate {

// Empty when the request may go to auction, otherwise exactly one error whose text is the
// answer's message.
std::vector<errors::ErrorValue> ValidateRequest(const customapi::CustomRequest& req);

}  // namespace validate
