#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/body_budget.h"
#include "platform/json/dom.h"
#include "platform/settings/settings.h"
#include "ssp/customapi/custom_request.h"

namespace validate {

// Levels of nesting that the bid requests add to the deepest member of an ad request (the 3.0
// request holds the site, app, device, user and restrictions one level down, under "context"),
// and one more for the request event that holds a bid request as its "data".
inline constexpr std::int64_t kBidRequestExtraLevels = 1;
inline constexpr std::int64_t kEventExtraLevels = 1;

// Why the door refused a request: 400 with the message of the answer's JSON ("Request Error"
// when it does not decode), or 503 with the plain text the server answers a body that does not
// fit the body budget, when the budget cannot hold what handling it would build.
struct DoorRefusal {
  int status = 400;
  std::string message;
};

// Bytes of the body budget that handling a parsed ad request holds until its auction ends, for
// both bid requests, the one being sent and its events: the bytes of the records it decodes
// into (as their declarations build them from this document) at `ad_request_built_multiple`,
// and `ad_request_record_charge_bytes` per record and `ad_request_value_charge_bytes` per value.
std::uint64_t HandlingCharge(const json::Doc& doc, const settings::Settings& limits);

// Decodes an ad request body as the endpoint takes it (its first JSON value, keys matched as
// the records match them) and checks what it asks of the service before any record is built
// from it: its nesting, how many impressions and DSP entries it lists, how many values it holds,
// and that `held` (the body's part of the body budget; none outside a server) can grow to its
// HandlingCharge, which it then holds. None when `out` holds the request.
std::optional<DoorRefusal> DecodeAtTheDoor(std::string_view body, customapi::CustomRequest& out,
                                           const settings::Settings& limits,
                                           http::BodyReservation* held);

// A settings combination under which the door would let through a request that the service
// itself could not carry on: the line to stop start-up with, naming both settings; none when
// they agree.
std::optional<std::string> CheckDoorSettings(const settings::Settings& values);

}  // namespace validate
