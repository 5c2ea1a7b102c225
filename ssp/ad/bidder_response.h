#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "openrtb/openrtb2.5/bidresponse.h"
#include "openrtb/openrtb3/response.h"

namespace ad {

// What the auction keeps of one DSP's answer; an empty place holds no answer.
struct bidderResponse {
  int64_t Bidderid = 0;
  int64_t At = 0;
  double SeconBidBuffer = 0;
  std::variant<std::monostate, openrtb::BidResponse, openrtb3::Response> Response;
};

// One answer of an auction, in the order the DSPs answered.
struct Answered {
  size_t entry = 0;  // the DSP entry of the ad request that answered
  bidderResponse response;
  std::optional<std::string> sent;  // the request that DSP got, when kept for the win records
};

}  // namespace ad
