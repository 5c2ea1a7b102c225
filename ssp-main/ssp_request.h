#pragma once

#include <optional>
#include <string>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "ssp/ad/auction.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/mongoClient/event_savers.h"

namespace sspmain {

struct AdResult {
  ad::AnswerMap answer;
  std::optional<std::string> error;  // the first validation failure; no auction ran
};

// Validates the decoded ad request and, when it passes, runs its auction to the end, charging
// what it holds to `held` (none outside a server) and carrying its wins in `carried`.
AdResult getAD(const customapi::CustomRequest& RequestArray, http::BodyReservation* held,
               mongoClient::CarriedWins& carried);

// POST /ssp_request: the ad request in, the winning ads out, both as JSON.
void processRequest(http::ResponseWriter& w, const http::Request& r);

}  // namespace sspmain
