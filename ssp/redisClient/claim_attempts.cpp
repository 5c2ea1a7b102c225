#include "ssp/redisClient/claim_attempts.h"

#include <cstdlib>

#include "ssp/redisClient/redis_client.h"

namespace redisClient {

namespace {

// One atomic step, so overlapping runs never lose a count: a claim no longer registered (another
// run finished it) counts nothing; otherwise the count goes up and, below the bound, the lease
// ends now so the next run takes it over. Reply: the count, 0 when the claim is gone.
constexpr char kCountFailedCopy[] = R"(
if not redis.call('ZSCORE', KEYS[1], ARGV[1]) then return 0 end
local n = redis.call('HINCRBY', KEYS[2], ARGV[1], 1)
if n < tonumber(ARGV[2]) then redis.call('ZADD', KEYS[1], 'XX', 0, ARGV[1]) end
return n
)";

}  // namespace

std::variant<int64_t, Error> RedisClient::CountFailedCopy(std::string_view registry,
                                                          std::string_view claim_key,
                                                          int64_t max_attempts) {
  const std::string attempts = ClaimAttempts(registry);
  const std::string bound = std::to_string(max_attempts);
  ReplyOrError got =
      Run({"EVAL", kCountFailedCopy, "2", registry, attempts, claim_key, bound});
  if (auto err = ErrorOf(got)) {
    return *err;
  }
  const Reply& reply = std::get<Reply>(got);
  if (reply.type != Reply::Type::Integer) {
    return Error{Error::Kind::Server, "redis: unexpected reply to a failed-copy count"};
  }
  return reply.integer;
}

}  // namespace redisClient
