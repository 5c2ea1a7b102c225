#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/json.h"
#include "ssp/redisClient/error.h"
#include "ssp/redisClient/options.h"
#include "ssp/redisClient/pool.h"

namespace redisClient {

// The service's handle on Redis: values travel as JSON text, lists take new entries at the head.
// Safe for concurrent use; the pool inside can be replaced while other threads use it.
class RedisClient {
 public:
  RedisClient() = default;  // holds no client: every command fails until Replace
  explicit RedisClient(const Options& options) { Replace(options); }
  RedisClient(const RedisClient&) = delete;
  RedisClient& operator=(const RedisClient&) = delete;

  // Puts a new pool with these options in place; commands already running finish on the old one,
  // which stays open until this client goes away.
  void Replace(const Options& options) { Install(std::make_unique<Pool>(options)); }

  std::optional<Error> Ping();

  // GET key, JSON-decoded into `destination`. A missing key gives "redis: nil" and leaves the
  // destination untouched.
  template <class T>
  std::optional<Error> GetKey(std::string_view key, T& destination) {
    auto got = Get(key);
    if (auto* err = std::get_if<Error>(&got)) {
      return *err;
    }
    if (auto bad = json::Unmarshal(std::get<std::string>(got), destination)) {
      return Error{Error::Kind::Decode, bad->message};
    }
    return std::nullopt;
  }

  // SET key to the JSON of `value`. Zero or negative `expiration`: no expiry; whole seconds:
  // EX seconds; anything else: PX whole milliseconds.
  template <class T>
  std::optional<Error> SetKey(std::string_view key, const T& value,
                              std::chrono::nanoseconds expiration) {
    json::Encoded encoded = json::Marshal(value);
    if (encoded.error) {
      return Error{Error::Kind::Encode, encoded.error->message};
    }
    return Set(key, encoded.text, expiration);
  }

  // Nothing uses these two; they keep the shape of the key operations.
  template <class T>
  std::optional<Error> GetKeyArray(std::string_view key, T& destination) {
    return std::nullopt;
  }
  template <class T>
  std::optional<Error> SetKeyArray(std::string_view key, const T& value,
                                   std::chrono::nanoseconds expiration) {
    return SetKey(key, value, expiration);
  }

  // LPUSH the JSON of `value` onto the head of list `key`. `end_limitation` is not used: lists
  // are never trimmed. A value that does not encode is not pushed.
  template <class T>
  [[nodiscard]] std::optional<Error> RPush(std::string_view key, const T& value,
                                           int64_t end_limitation) {
    json::Encoded encoded = json::Marshal(value);
    if (encoded.error) {
      return Error{Error::Kind::Encode, encoded.error->message};
    }
    return LPush(key, encoded.text);
  }

  // LPUSH of each (list, bytes) entry, all in one round trip and in this order; one outcome per
  // entry. The bytes go as given (already JSON). `meanwhile` runs exactly once, while the pushes
  // are on their way when they could be sent (Pool::RunAll).
  std::vector<std::optional<Error>> LPushAll(
      const std::vector<std::pair<std::string, std::string>>& entries,
      const WhileWaiting& meanwhile = {});

  // LRANGE key 0 end_limitation: at most end_limitation + 1 entries, newest first. A missing
  // list and a failed command both give no entries.
  std::vector<std::string> LRange(std::string_view key, int64_t end_limitation);

  // DEL key; the outcome is not reported.
  void Del(std::string_view key);

  // Every key matching the glob `pattern`, each once, read with a cursor SCAN in small steps
  // (one short server call each), so Redis never stalls on a large keyspace.
  std::variant<std::vector<std::string>, Error> Keys(std::string_view pattern);

  // Connections the current pool has dialled; lets tests see reuse.
  int64_t dials() const;
  // Closes the pools' idle connections (the service's stop); commands may still run after it.
  void CloseIdle();

 private:
  friend RedisClient& Initialize(const Options& options);
  friend class Claim;  // claim.h: its steps are commands and scripts on this client

  std::variant<std::string, Error> Get(std::string_view key);
  std::optional<Error> Set(std::string_view key, std::string_view bytes,
                           std::chrono::nanoseconds expiration);
  std::optional<Error> LPush(std::string_view key, std::string_view bytes);
  ReplyOrError Run(const std::vector<std::string_view>& argv);
  std::vector<ReplyOrError> RunAll(const std::vector<std::vector<std::string_view>>& commands);
  std::optional<Error> WithConnection(const std::function<void(Connection&)>& use);
  void Install(std::unique_ptr<Pool> pool);

  // Pools are replaced only during start-up and never freed before the client, so a command reads
  // the current one with a plain atomic load instead of sharing a reference count.
  std::atomic<Pool*> pool_{nullptr};
  std::mutex pools_mu_;
  std::vector<std::unique_ptr<Pool>> pools_;
};

// The process-wide client. It exists from the start with no client in it.
RedisClient& Shared();

// Builds a client from the settings (or the given options), sends PING, logs a failure, puts the
// client into the shared instance (replacing any earlier one) and returns that instance.
RedisClient& Initialize();
RedisClient& Initialize(const Options& options);

}  // namespace redisClient
