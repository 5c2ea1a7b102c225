#pragma once

#include "openrtb/openrtb3/context.h"
#include "ssp/customapi/custom_request.h"

namespace request30 {

// The 3.0 context of an ad request: regs, restrictions, site (only with an id), user, device,
// app (only with a bundle) and dooh, each absent when the ad request lacks it.
openrtb3::Context ToContext(const customapi::CustomRequest& req);

}  // namespace request30
