#include "ssp/redisClient/claims.h"

#include <cstdlib>

#include "ssp/redisClient/redis_client.h"

namespace redisClient {

namespace {

// Each script runs atomically on the server. Replies are flat arrays of texts, the form the
// connection reads.
constexpr char kClaimOldest[] = R"(
local taken = redis.call('RPOP', KEYS[1], ARGV[1])
if not taken then return {} end
redis.call('RPUSH', KEYS[2], unpack(taken))
redis.call('ZADD', KEYS[3], ARGV[2], KEYS[2])
return taken
)";

// Reply: claim key, entry count, the entries; then the next claim.
constexpr char kTakeOver[] = R"(
local due = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', '(' .. ARGV[1], 'LIMIT', 0, ARGV[3])
local out = {}
for _, key in ipairs(due) do
  local entries = redis.call('LRANGE', key, 0, -1)
  if #entries == 0 then
    redis.call('ZREM', KEYS[1], key)
  else
    redis.call('ZADD', KEYS[1], ARGV[2], key)
    out[#out + 1] = key
    out[#out + 1] = tostring(#entries)
    for _, e in ipairs(entries) do out[#out + 1] = e end
  end
end
return out
)";

constexpr char kFinish[] = R"(
redis.call('DEL', KEYS[2])
return redis.call('ZREM', KEYS[1], KEYS[2])
)";

constexpr char kKeys[] = R"(
local cursor = '0'
local out = {}
repeat
  local page = redis.call('SCAN', cursor, 'MATCH', ARGV[1], 'COUNT', 1000)
  cursor = page[1]
  for _, key in ipairs(page[2]) do out[#out + 1] = key end
until cursor == '0'
return out
)";

std::variant<std::vector<std::string>, Error> Texts(ReplyOrError got) {
  if (auto err = ErrorOf(got)) {
    return *err;
  }
  Reply& reply = std::get<Reply>(got);
  if (reply.type == Reply::Type::Nil) {
    return std::vector<std::string>{};
  }
  if (reply.type != Reply::Type::Array) {
    return Error{Error::Kind::Server, "redis: unexpected reply to a claim script"};
  }
  return std::move(reply.elements);
}

}  // namespace

std::variant<Claim, Error> RedisClient::ClaimOldest(std::string_view list,
                                                    std::string_view claim_key,
                                                    std::string_view registry, int64_t count,
                                                    int64_t lease_end) {
  const std::string n = std::to_string(count);
  const std::string lease = std::to_string(lease_end);
  auto got = Texts(Run({"EVAL", kClaimOldest, "3", list, claim_key, registry, n, lease}));
  if (auto* err = std::get_if<Error>(&got)) {
    return *err;
  }
  // RPOP gives the oldest first, and the claim list keeps that order.
  return Claim{std::string(claim_key), std::move(std::get<std::vector<std::string>>(got))};
}

std::variant<std::vector<Claim>, Error> RedisClient::TakeOverClaims(std::string_view registry,
                                                                    int64_t now, int64_t lease_end,
                                                                    int64_t max_claims) {
  const std::string at = std::to_string(now);
  const std::string lease = std::to_string(lease_end);
  const std::string max = std::to_string(max_claims);
  auto got = Texts(Run({"EVAL", kTakeOver, "1", registry, at, lease, max}));
  if (auto* err = std::get_if<Error>(&got)) {
    return *err;
  }
  const std::vector<std::string>& flat = std::get<std::vector<std::string>>(got);
  std::vector<Claim> claims;
  for (size_t i = 0; i + 1 < flat.size();) {
    Claim claim{flat[i], {}};
    const size_t n = std::strtoull(flat[i + 1].c_str(), nullptr, 10);
    i += 2;
    for (size_t k = 0; k < n && i < flat.size(); ++k, ++i) {
      claim.entries.push_back(flat[i]);
    }
    claims.push_back(std::move(claim));
  }
  return claims;
}

std::optional<Error> RedisClient::FinishClaim(std::string_view registry,
                                              std::string_view claim_key) {
  return ErrorOf(Run({"EVAL", kFinish, "2", registry, claim_key}));
}

std::optional<Error> RedisClient::ReleaseClaim(std::string_view registry,
                                               std::string_view claim_key) {
  return ErrorOf(Run({"ZADD", registry, "XX", "0", claim_key}));
}

std::variant<std::vector<std::string>, Error> RedisClient::Keys(std::string_view pattern) {
  return Texts(Run({"EVAL", kKeys, "0", pattern}));
}

}  // namespace redisClient
