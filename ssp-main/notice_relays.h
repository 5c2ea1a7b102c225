#pragma once

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

// The notice relays: each takes a bidder's notice URL, base64-encoded, from its query and fetches
// it once, when the query's "sig" proves that this service issued that URL, with that id and
// bidder, for that route; an unsigned call does nothing else. They write nothing, so every
// caller gets 200 with an empty body whatever happened; failures go to the service log.

namespace sspmain {

// GET /win_notice?id=...&bidderid=...&nurl=...&sig=...
void processWinnotice(http::ResponseWriter& w, const http::Request& r);

// GET /billing_notice?id=...&bidderid=...&burl=...&sig=...: re-queues the win record kept under
// `id` first.
void processBillingnotice(http::ResponseWriter& w, const http::Request& r);

// GET /loss_notice?id=...&bidderid=...&lurl=...&sig=...: notes the loss on standard error first.
void processLossnotice(http::ResponseWriter& w, const http::Request& r);

}  // namespace sspmain
