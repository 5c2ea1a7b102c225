#pragma once

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

// The notice relays: each takes a bidder's notice URL, base64-encoded, from its query and fetches
// it once, when the query's "sig" proves that this service issued it. They write nothing, so
// every caller gets 200 with an empty body whatever happened; failures go to the service log.

namespace sspmain {

// GET /win_notice?nurl=...
void processWinnotice(http::ResponseWriter& w, const http::Request& r);

// GET /billing_notice?id=...&burl=...: re-queues the win record kept under `id` first.
void processBillingnotice(http::ResponseWriter& w, const http::Request& r);

// GET /loss_notice?id=...&bidderid=...&lurl=...: notes the loss on standard error first.
void processLossnotice(http::ResponseWriter& w, const http::Request& r);

}  // namespace sspmain
