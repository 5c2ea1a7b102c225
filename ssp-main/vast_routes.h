#pragma once

#include <cstdint>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace sspmain {

// GET /vast_wrapper?key=: the bidder's VAST document kept for a video win, as indented XML.
void processVastWrapper(http::ResponseWriter& w, const http::Request& r);

// GET /vast_tracking?zoneid=&exchangeid=&event=&sig=: stores one playback event when "sig" is
// the signature of the three values as our wrapper's tracking URL carries it; always 200.
void processVastTracking(http::ResponseWriter& w, const http::Request& r);

// A query value as an id: a decimal number with an optional sign, clamped to the 64-bit range;
// any other text gives 0.
int64_t TrackingId(std::string_view text);

}  // namespace sspmain
