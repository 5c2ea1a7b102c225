// A DSP's OpenRTB 2.5 answer, from decoding to the ad request's answer.

#include "fuzz/answer_harness.h"
#include "openrtb/openrtb2.5/bidresponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunAnswer<openrtb::BidResponse>(fuzz::Text(data, size));
  return 0;
}
