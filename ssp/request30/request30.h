#pragma once

#include "openrtb/openrtb3/request.h"
#include "ssp/customapi/custom_request.h"

namespace request30 {

// The OpenRTB 3.0 request for one ad request, complete but for what the auction sets per DSP
// ("tmax", "cur", "at", and "source" and "ext" when the DSP entry has them). Only reads `req`;
// the result holds copies, so the auction may edit it freely.
openrtb3::Request FormCommonObjects(const customapi::CustomRequest& req);

}  // namespace request30
