// The ad request as POST /ssp_request takes it: decoded from the first JSON value of the body,
// checked at the door and validated, then turned into both bid requests and encoded for each DSP
// entry.

#include "fuzz/fuzz_support.h"
#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/ad/dsp_request.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/request25/request25.h"
#include "ssp/request30/request30.h"
#include "ssp/validate/door.h"
#include "ssp/validate/validate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  customapi::CustomRequest request;
  if (validate::DecodeAtTheDoor(fuzz::Text(data, size), request, settings::Get(), nullptr) ||
      !validate::ValidateRequest(request).empty()) {
    return 0;
  }
  ad::DspRequests requests(request25::FormCommonObjects(request),
                           request30::FormCommonObjects(request));
  // Both versions are built even when the request's own entries name only one.
  customapi::Dsp v25, v30;
  v25.Ver = "2.5";
  v30.Ver = "3.0";
  for (const customapi::Dsp* dsp : {&v25, &v30}) {
    fuzz::RequireJson(requests.EncodeFor(*dsp, request.TMax), "bid request is JSON");
  }
  for (const customapi::Dsp& dsp : request.Dsp) {
    const std::string encoded = requests.EncodeFor(dsp, request.TMax);
    fuzz::Require(!encoded.empty(), "bid request encodes");
    fuzz::RequireJson(encoded, "bid request is JSON");
  }
  return 0;
}
