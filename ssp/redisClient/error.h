#pragma once

#include <string>

namespace redisClient {

// A failed Redis operation. `message` is what callers log; "redis: nil" marks a missing key.
struct Error {
  enum class Kind {
    Nil,         // the key does not exist
    Connection,  // dialling, writing or reading failed; the connection was dropped
    Server,      // the server answered with an error reply
    Pool,        // no connection became free in time, or no client was set up
    Encode,      // the value has no JSON form
    Decode,      // the stored text does not decode into the destination
  };
  Kind kind = Kind::Connection;
  std::string message;
};

inline constexpr const char* kNilMessage = "redis: nil";

}  // namespace redisClient
