#pragma once

#include <string>

#include "ssp/customapi/custom_response.h"

namespace redisClient {
class RedisClient;
}

namespace ad {

struct VideoWinContext {
  const std::string& zoneid;
  const std::string& bidder;  // the winner's DSP id in decimal
  redisClient::RedisClient& redisclient;
};

// A win whose markup holds a VAST document: the document is kept for the player under the
// wrapper key and the markup becomes the exchange's own wrapper pointing back at it.
void HandOnVideoWin(customapi::CustomResponse& v, const VideoWinContext& ctx);

}  // namespace ad
