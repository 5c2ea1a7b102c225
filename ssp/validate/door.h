#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/settings/settings.h"
#include "ssp/customapi/custom_request.h"

namespace validate {

// Levels of nesting that the bid requests add to the deepest member of an ad request (the 3.0
// request holds the site, app, device, user and restrictions one level down, under "context"),
// and one more for the request event that holds a bid request as its "data".
inline constexpr std::int64_t kBidRequestExtraLevels = 1;
inline constexpr std::int64_t kEventExtraLevels = 1;

// What one decoded ad request may ask of the service, checked before anything of its auction
// runs: its nesting (`depth`, as the reader counted it) and how many impressions and DSP
// entries it lists. The answer's message when it asks for more; none when it may go on.
std::optional<std::string> CheckDoor(const customapi::CustomRequest& req, std::size_t depth,
                                     const settings::Settings& limits);

// A settings combination under which the door would let through a request that the service
// itself could not carry on: the line to stop start-up with, naming both settings; none when
// they agree.
std::optional<std::string> CheckDoorSettings(const settings::Settings& values);

}  // namespace validate
