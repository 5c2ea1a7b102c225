#pragma once

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <chrono>
#include <memory>
#include <string>

#include "ssp/redisClient/options.h"

// Header-only: the support library sits on the platform layer, and this needs the Redis client's
// address parsing, which the test binaries that use it link.

namespace testsupport {
namespace redis_key_wait_detail {

struct FreeContext {
  void operator()(redisContext* ctx) const { redisFree(ctx); }
};
using Context = std::unique_ptr<redisContext, FreeContext>;

struct FreeReply {
  void operator()(void* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<void, FreeReply>;

inline timeval ToTimeval(std::chrono::milliseconds ms) {
  return timeval{static_cast<time_t>(ms.count() / 1000),
                 static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
}

inline Context Dial(const redisClient::Endpoint& endpoint) {
  Context ctx(redisConnectWithTimeout(endpoint.host.c_str(), endpoint.port,
                                      ToTimeval(std::chrono::seconds(5))));
  if (ctx == nullptr || ctx->err != 0) {
    return nullptr;
  }
  return ctx;
}

inline bool Exists(redisContext* ctx, const std::string& key) {
  ReplyPtr reply(redisCommand(ctx, "EXISTS %b", key.data(), key.size()));
  const auto* r = static_cast<const redisReply*>(reply.get());
  return r != nullptr && r->type == REDIS_REPLY_INTEGER && r->integer > 0;
}

}  // namespace redis_key_wait_detail

// Waits until `key` exists on the Redis at `address`, woken by the server's keyspace
// notification of the key's write (enabled here) rather than by asking again and again.
// False when `timeout` passed first or the server could not be reached.
inline bool WaitForRedisKey(const std::string& address, const std::string& key,
                            std::chrono::milliseconds timeout) {
  using namespace redis_key_wait_detail;
  const redisClient::Endpoint endpoint = redisClient::ParseAddress(address);
  Context look = Dial(endpoint);
  Context listen = Dial(endpoint);
  if (look == nullptr || listen == nullptr) {
    return false;
  }
  // Keyspace events of string and generic commands (SET, EXPIRE, ...).
  ReplyPtr config(redisCommand(look.get(), "CONFIG SET notify-keyspace-events Kg$"));
  const std::string channel = "__keyspace@0__:" + key;
  ReplyPtr subscribed(redisCommand(listen.get(), "SUBSCRIBE %b", channel.data(), channel.size()));
  if (subscribed == nullptr) {
    return false;
  }
  // Subscribed before this look: a write after it is heard below.
  if (Exists(look.get(), key)) {
    return true;
  }
  redisSetTimeout(listen.get(), ToTimeval(timeout));
  void* message = nullptr;
  if (redisGetReply(listen.get(), &message) != REDIS_OK) {
    return Exists(look.get(), key);
  }
  ReplyPtr owned(message);
  return Exists(look.get(), key);
}

}  // namespace testsupport
