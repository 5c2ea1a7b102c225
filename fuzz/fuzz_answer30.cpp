// A DSP's OpenRTB 3.0 answer, from decoding to the ad request's answer.

#include "fuzz/answer_harness.h"
#include "openrtb/openrtb3/response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunAnswer<openrtb3::Response>(fuzz::Text(data, size));
  return 0;
}
