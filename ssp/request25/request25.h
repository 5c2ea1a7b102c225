#pragma once

#include "openrtb/openrtb2.5/bidrequest.h"
#include "ssp/customapi/custom_request.h"

namespace request25 {

// The OpenRTB 2.5 bid request for one ad request, complete but for what the auction sets per DSP
// ("tmax", "cur", "at", "source"). Only reads `req`; the result holds copies, so the auction may
// edit it freely. Ids come from the ad request; no defaults are added before encoding.
openrtb::BidRequest FormCommonObjects(const customapi::CustomRequest& req);

}  // namespace request25
