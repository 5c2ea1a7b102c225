/*
 * Implements the Redis commands on top of the current Pool. Each command loads pool_ atomically,
 * returns a Pool error when no pool is installed, and otherwise runs the command and turns the
 * reply into a value or an Error. Install keeps every pool ever installed in pools_, so a thread
 * still holding an old pointer can finish its command. Shared and Initialize give the process one
 * client, which Initialize fills after a PING.
 */
#include "ssp/redisClient/redis_client.h"

#include <algorithm>

#include "ssp/logger/logger.h"

namespace redisClient {

namespace {

// The COUNT hint sent with each SCAN step.
constexpr int64_t kScanStepSlots = 1000;

Error NotInitialized() { return Error{Error::Kind::Pool, "redis: client is not initialized"}; }

}  // namespace

void RedisClient::Install(std::unique_ptr<Pool> pool) {
  std::lock_guard lock(pools_mu_);
  // pools_ keeps ownership, so the published pointer never dangles. The release store pairs with
  // the acquire loads, so a reader that sees the pointer also sees a fully built Pool.
  pool_.store(pool.get(), std::memory_order_release);
  pools_.push_back(std::move(pool));
}

ReplyOrError RedisClient::Run(const std::vector<std::string_view>& argv) {
  Pool* pool = pool_.load(std::memory_order_acquire);
  if (pool == nullptr) {
    return NotInitialized();
  }
  return pool->Run(argv);
}

std::vector<ReplyOrError> RedisClient::RunAll(
    const std::vector<std::vector<std::string_view>>& commands) {
  Pool* pool = pool_.load(std::memory_order_acquire);
  if (pool == nullptr) {
    // One error per command, so callers can read the results by index just as they would after a
    // real run.
    return std::vector<ReplyOrError>(commands.size(), NotInitialized());
  }
  return pool->RunAll(commands);
}

std::optional<Error> RedisClient::WithConnection(const std::function<void(Connection&)>& use) {
  Pool* pool = pool_.load(std::memory_order_acquire);
  if (pool == nullptr) {
    return NotInitialized();
  }
  return pool->WithConnection(use);
}

int64_t RedisClient::dials() const {
  const Pool* pool = pool_.load(std::memory_order_acquire);
  // Reports zero while no pool is installed.
  return pool == nullptr ? 0 : pool->dials();
}

void RedisClient::CloseIdle() {
  // Visits every pool, including replaced ones that commands in flight may still be using.
  std::lock_guard lock(pools_mu_);
  for (const std::unique_ptr<Pool>& pool : pools_) {
    pool->CloseIdle();
  }
}

std::optional<Error> RedisClient::Ping() { return ErrorOf(Run({"PING"})); }

std::variant<std::string, Error> RedisClient::Get(std::string_view key) {
  ReplyOrError got = Run({"GET", key});
  // Transport and server errors pass through first; a Nil reply then becomes the Nil kind with
  // kNilMessage.
  if (auto err = ErrorOf(got)) {
    return *err;
  }
  Reply& reply = std::get<Reply>(got);
  if (reply.type == Reply::Type::Nil) {
    return Error{Error::Kind::Nil, kNilMessage};
  }
  return std::move(reply.str);
}

std::optional<Error> RedisClient::Set(std::string_view key, std::string_view bytes,
                                      std::chrono::nanoseconds expiration) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  std::vector<std::string_view> argv{"SET", key, bytes};
  // amount is declared outside the if so that the string_view pushed into argv still points at
  // live text when Run sends it.
  std::string amount;
  if (expiration.count() > 0) {
    // For example, 2s sends "ex 2" and 1500ms sends "px 1500"; 1500 microseconds are truncated by
    // duration_cast and send "px 1".
    const bool whole_seconds =
        expiration >= seconds(1) && expiration % seconds(1) == expiration.zero();
    if (whole_seconds) {
      amount = std::to_string(duration_cast<seconds>(expiration).count());
      argv.push_back("ex");
    } else {
      amount = std::to_string(duration_cast<milliseconds>(expiration).count());
      argv.push_back("px");
    }
    argv.push_back(amount);
  }
  return ErrorOf(Run(argv));
}

std::optional<Error> RedisClient::LPush(std::string_view key, std::string_view bytes) {
  return ErrorOf(Run({"LPUSH", key, bytes}));
}

std::vector<std::optional<Error>> RedisClient::LPushAll(
    const std::vector<std::pair<std::string, std::string>>& entries,
    const WhileWaiting& meanwhile) {
  std::vector<std::vector<std::string_view>> commands;
  commands.reserve(entries.size());
  for (const auto& [key, bytes] : entries) {
    // The string_views point into entries, which outlive the RunAll call.
    commands.push_back({"LPUSH", key, bytes});
  }
  std::vector<std::optional<Error>> out;
  out.reserve(entries.size());
  Pool* pool = pool_.load(std::memory_order_acquire);
  if (pool == nullptr) {
    out.assign(entries.size(), NotInitialized());
    // With no pool, meanwhile still runs once before returning, so it runs exactly once here as
    // well.
    if (meanwhile) {
      meanwhile();
    }
    return out;
  }
  for (const ReplyOrError& got : pool->RunAll(commands, meanwhile)) {
    out.push_back(ErrorOf(got));
  }
  return out;
}

std::vector<std::string> RedisClient::LRange(std::string_view key, int64_t end_limitation) {
  const std::string stop = std::to_string(end_limitation);
  ReplyOrError got = Run({"LRANGE", key, "0", stop});
  // Any error, including a missing pool, yields no entries; so does a reply that is not an array.
  if (ErrorOf(got)) {
    return {};
  }
  Reply& reply = std::get<Reply>(got);
  return reply.type == Reply::Type::Array ? std::move(reply).Texts() : std::vector<std::string>{};
}

// The reply is discarded, errors included.
void RedisClient::Del(std::string_view key) { (void)Run({"DEL", key}); }

std::variant<std::vector<std::string>, Error> RedisClient::Keys(std::string_view pattern) {
  // The cursor stays on the client, so no call walks more than this many slots of the keyspace.
  const std::string slots = std::to_string(kScanStepSlots);
  std::vector<std::string> keys;
  std::string cursor = "0";
  // The loop ends only when the server hands back cursor "0"; a step may find no keys while the
  // cursor is still nonzero, so an empty step does not end it.
  do {
    ReplyOrError got = Run({"SCAN", cursor, "MATCH", pattern, "COUNT", slots});
    if (auto err = ErrorOf(got)) {
      return *err;
    }
    Reply& step = std::get<Reply>(got);
    // A step is the next cursor and an array of the keys it found.
    if (step.type != Reply::Type::Array || step.elements.size() != 2 ||
        step.elements[0].type != Reply::Type::String ||
        step.elements[1].type != Reply::Type::Array) {
      return Error{Error::Kind::Server, "redis: unexpected reply to a scan step"};
    }
    cursor = std::move(step.elements[0].str);
    for (Reply& key : step.elements[1].elements) {
      keys.push_back(std::move(key.str));
    }
  } while (cursor != "0");
  // A key may come twice while the keyspace is rehashed.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

RedisClient& Shared() {
  // Never deleted, so references to it stay valid while static objects are destroyed.
  static RedisClient* const shared = new RedisClient();  // lives until the process ends
  return *shared;
}

RedisClient& Initialize() { return Initialize(Options::FromSettings()); }

RedisClient& Initialize(const Options& options) {
  auto fresh = std::make_unique<Pool>(options);
  // A failed PING is only logged: the pool is installed anyway, and later commands dial again.
  if (auto err = ErrorOf(fresh->Run({"PING"}))) {
    logger::Log.Println("Unable to connect to redis " + err->message);
  }
  // Replaces any earlier pool, which stays owned by the shared client.
  Shared().Install(std::move(fresh));
  return Shared();
}

}  // namespace redisClient
