#pragma once

#include <string_view>

namespace redisClient {
class RedisClient;
}

namespace vastxml {

// The VAST store: reads a video win's markup into the VastTypes member its variant chooses (none
// when no variant matches) and keeps the record as JSON under `key` for the VAST lifetime
// setting (60 s shipped). Reading problems are not reported; a failed SET is logged.
void SaveVastXml(std::string_view adm, std::string_view key, redisClient::RedisClient& redisclient);

}  // namespace vastxml
