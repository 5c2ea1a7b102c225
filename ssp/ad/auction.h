#pragma once

#include <map>
#include <string>

#include "platform/json/record.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/customapi/custom_response.h"

namespace http {
class BodyReservation;
}
namespace mongoClient {
class CarriedWins;
}
namespace redisClient {
class RedisClient;
}

namespace ad {

// The auction's answer: one winning ad per impression id, written as {"ads":{...}}.
struct AnswerMap {
  std::map<std::string, customapi::CustomResponse> ads;

  static constexpr auto json_fields() {
    return json::fields(json::field<&AnswerMap::ads>("ads", json::always));
  }
};

// Runs one auction for a validated ad request: asks every DSP entry in list order with the
// request of its OpenRTB version, records each request sent and each non-empty answer, keeps the
// highest bid per impression and rewrites the winners' notice URLs and markup. The exchanges
// together end at auction_max_ms: the entries not asked by then are left out. What it holds of
// each answer and keeps for its win records is charged to `held`, the ad request's reservation
// of the body budget (none outside a server), before it is built; an answer the budget cannot
// take counts as no answer. Its win records ride along with the next auction given `carried`.
AnswerMap Ssp_adprocessing(const customapi::CustomRequest& req,
                           redisClient::RedisClient& redisclient, http::BodyReservation* held,
                           mongoClient::CarriedWins& carried);

}  // namespace ad
