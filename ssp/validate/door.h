#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings/settings.h"
#include "ssp/customapi/custom_request.h"

namespace validate {

// Levels of nesting that the bid requests add to the deepest member of an ad request (the 3.0
// request holds the site, app, device, user and restrictions one level down, under "context"),
// and one more for the request event that holds a bid request as its "data".
inline constexpr std::int64_t kBidRequestExtraLevels = 1;
inline constexpr std::int64_t kEventExtraLevels = 1;

// Decodes an ad request body as the endpoint takes it (its first JSON value, keys matched as
// the records match them) and checks what it asks of the service before any record is built
// from it: its nesting and how many impressions and DSP entries it lists. The answer's message
// when it is refused ("Request Error" when it does not decode); none when `out` holds the
// request.
std::optional<std::string> DecodeAtTheDoor(std::string_view body, customapi::CustomRequest& out,
                                           const settings::Settings& limits);

// A settings combination under which the door would let through a request that the service
// itself could not carry on: the line to stop start-up with, naming both settings; none when
// they agree.
std::optional<std::string> CheckDoorSettings(const settings::Settings& values);

}  // namespace validate
