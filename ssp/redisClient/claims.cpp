#include "ssp/redisClient/claims.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "ssp/redisClient/claim_attempts.h"
#include "ssp/redisClient/redis_client.h"

namespace redisClient {

namespace {

// Each script runs atomically on the server. Replies are flat arrays of texts, the form the
// connection reads.

// Entries move one at a time with LMOVE, each move complete in itself: should the script fail
// part way, every entry is still in the list or in the registered claim, never in neither. The
// claim is registered before its first entry moves. It stops at `count` entries or before the
// entry that would take it over `max_bytes` (a lone larger entry is still taken, alone). Reply:
// the entries, then "1" when the list still holds more, "0" when it was drained.
constexpr char kClaimOldest[] = R"(
local tail = redis.call('LINDEX', KEYS[1], -1)
if not tail then return {} end
redis.call('ZADD', KEYS[3], ARGV[2], KEYS[2])
local count, budget = tonumber(ARGV[1]), tonumber(ARGV[3])
local taken, bytes = {}, 0
while tail and #taken < count and (#taken == 0 or bytes + #tail <= budget) do
  taken[#taken + 1] = redis.call('LMOVE', KEYS[1], KEYS[2], 'RIGHT', 'RIGHT')
  bytes = bytes + #tail
  tail = redis.call('LINDEX', KEYS[1], -1)
end
taken[#taken + 1] = tail and '1' or '0'
return taken
)";

// Due claims one at a time, until the replies' entries reach `max_bytes` (the first claim goes
// whatever its size). Reply: claim key, entry count, the entries; then the next claim.
constexpr char kTakeOver[] = R"(
local out, bytes, looked = {}, 0, 0
local budget = tonumber(ARGV[4])
while looked < tonumber(ARGV[3]) do
  local due = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', '(' .. ARGV[1], 'LIMIT', 0, 1)
  if #due == 0 then break end
  looked = looked + 1
  local key = due[1]
  local entries = redis.call('LRANGE', key, 0, -1)
  if #entries == 0 then
    redis.call('ZREM', KEYS[1], key)
  else
    local size = 0
    for _, e in ipairs(entries) do size = size + #e end
    if #out > 0 and bytes + size > budget then break end
    redis.call('ZADD', KEYS[1], ARGV[2], key)
    out[#out + 1] = key
    out[#out + 1] = tostring(#entries)
    for _, e in ipairs(entries) do out[#out + 1] = e end
    bytes = bytes + size
  end
end
return out
)";

// The entries at the given positions of the claim go, unchanged, to the head of the kept list
// KEYS[3]; then the claim and its count of failed copies (KEYS[4]) are gone. A claim already
// finished (by a run that took it over) keeps nothing twice. The claim is read once, not entry
// by entry: a list is walked to each index.
constexpr char kFinish[] = R"(
if #ARGV > 0 then
  local entries = redis.call('LRANGE', KEYS[2], 0, -1)
  for i = 1, #ARGV do
    local e = entries[tonumber(ARGV[i]) + 1]
    if e then redis.call('LPUSH', KEYS[3], e) end
  end
end
redis.call('DEL', KEYS[2])
redis.call('HDEL', KEYS[4], KEYS[2])
return redis.call('ZREM', KEYS[1], KEYS[2])
)";

// One step of a cursor scan: the next cursor, then the keys of this step. The cursor stays on
// the client, so no call walks more than `COUNT` slots of the keyspace.
constexpr char kScanStep[] = R"(
local page = redis.call('SCAN', ARGV[1], 'MATCH', ARGV[2], 'COUNT', ARGV[3])
local out = {page[1]}
for _, key in ipairs(page[2]) do out[#out + 1] = key end
return out
)";

constexpr int64_t kScanStepSlots = 1000;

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
                                                    int64_t max_bytes, int64_t lease_end) {
  const std::string n = std::to_string(std::max<int64_t>(1, count));
  const std::string lease = std::to_string(lease_end);
  const std::string budget = std::to_string(std::max<int64_t>(1, max_bytes));
  auto got = Texts(Run({"EVAL", kClaimOldest, "3", list, claim_key, registry, n, lease, budget}));
  if (auto* err = std::get_if<Error>(&got)) {
    return *err;
  }
  // Moved from the tail (the oldest) to the claim's tail: the claim holds them oldest first.
  std::vector<std::string>& taken = std::get<std::vector<std::string>>(got);
  Claim claim{std::string(claim_key), {}, false};
  if (!taken.empty()) {
    claim.more = taken.back() == "1";
    taken.pop_back();
    claim.entries = std::move(taken);
  }
  return claim;
}

std::variant<std::vector<Claim>, Error> RedisClient::TakeOverClaims(std::string_view registry,
                                                                    int64_t now, int64_t lease_end,
                                                                    int64_t max_claims,
                                                                    int64_t max_bytes) {
  const std::string at = std::to_string(now);
  const std::string lease = std::to_string(lease_end);
  const std::string max = std::to_string(max_claims);
  const std::string budget = std::to_string(std::max<int64_t>(1, max_bytes));
  auto got = Texts(Run({"EVAL", kTakeOver, "1", registry, at, lease, max, budget}));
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

std::optional<Error> RedisClient::FinishClaim(std::string_view registry, std::string_view claim_key,
                                              std::string_view kept_list,
                                              const std::vector<size_t>& kept_positions) {
  std::vector<std::string> positions;
  positions.reserve(kept_positions.size());
  for (size_t at : kept_positions) {
    positions.push_back(std::to_string(at));
  }
  const std::string attempts = ClaimAttempts(registry);
  std::vector<std::string_view> argv{"EVAL", kFinish, "4", registry, claim_key, kept_list,
                                     attempts};
  argv.insert(argv.end(), positions.begin(), positions.end());
  return ErrorOf(Run(argv));
}

std::optional<Error> RedisClient::ReleaseClaim(std::string_view registry,
                                               std::string_view claim_key) {
  return ErrorOf(Run({"ZADD", registry, "XX", "0", claim_key}));
}

std::variant<std::vector<std::string>, Error> RedisClient::Keys(std::string_view pattern) {
  const std::string slots = std::to_string(kScanStepSlots);
  std::vector<std::string> keys;
  std::string cursor = "0";
  do {
    auto got = Texts(Run({"EVAL", kScanStep, "0", cursor, pattern, slots}));
    if (auto* err = std::get_if<Error>(&got)) {
      return *err;
    }
    std::vector<std::string>& step = std::get<std::vector<std::string>>(got);
    if (step.empty()) {
      return Error{Error::Kind::Server, "redis: unexpected reply to a scan step"};
    }
    cursor = step.front();
    keys.insert(keys.end(), std::make_move_iterator(step.begin() + 1),
                std::make_move_iterator(step.end()));
  } while (cursor != "0");
  // A key may come twice while the keyspace is rehashed.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace redisClient
