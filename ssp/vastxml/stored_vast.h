#pragma once

#include <string>
#include <string_view>

namespace redisClient {
class RedisClient;
}

namespace vastxml {

// A stored VAST record read back by its wrapper key, ready to answer a player.
struct StoredVast {
  enum class Outcome {
    Written,       // `body` is the present variant as indented XML
    NoVariant,     // the record was stored but the markup matched no variant; `body` is empty
    NotFound,      // missing, expired, unreadable or Redis down; `error` says which
    WriterFailed,  // `error` is the writer's
  };
  Outcome outcome = Outcome::NotFound;
  std::string body;
  std::string error;
};

// GET `key`, decode the VastTypes and write its first present variant. A present variant is
// written even when decoding reported an error for another part of the record.
StoredVast LoadVastXml(std::string_view key, redisClient::RedisClient& redisclient);

}  // namespace vastxml
