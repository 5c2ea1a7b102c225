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

// Entries never pass through a script: a script copies each entry it touches, and with large
// entries that alone would hold the server for many milliseconds. The claim is made in three
// steps, each leaving every entry in the list or in a registered claim: this script registers
// the claim before its first entry moves; the entries then move one LMOVE each, in pipelined
// windows; the ones a window moved beyond the byte budget (entries larger than those before
// them) go back.
//
// A claim key that already holds entries (the same claim asked for again, as after an answer
// that never arrived) moves nothing more: its entries are read instead. Reply: how many entries
// the claim holds, then "1" when the list holds entries, "0" when it does not.
constexpr char kClaimOldest[] = R"(
local held = redis.call('LLEN', KEYS[2])
local waiting = redis.call('EXISTS', KEYS[1])
if held == 0 and waiting == 1 then redis.call('ZADD', KEYS[3], ARGV[1], KEYS[2]) end
return {tostring(held), tostring(waiting)}
)";

// Due claims in lease order: empty ones are removed, the first that holds entries is leased
// again, `ARGV[3]` looked at at most. Reply: that claim's key and entry count, or nothing. The
// entries are read after, in slices.
constexpr char kTakeOver[] = R"(
for _ = 1, tonumber(ARGV[3]) do
  local due = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', '(' .. ARGV[1], 'LIMIT', 0, 1)
  if #due == 0 then break end
  local held = redis.call('LLEN', due[1])
  if held > 0 then
    redis.call('ZADD', KEYS[1], ARGV[2], due[1])
    return {due[1], tostring(held)}
  end
  redis.call('ZREM', KEYS[1], due[1])
end
return {}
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

// Entries per pipelined window of moves or reads. Nothing is known of the sizes before the first
// entry, so the first window is that one entry; later ones aim at `room` bytes (at most
// kWindowBytes) by the entries seen so far, and at most double what was seen, so that no window
// keeps the server busy long and a claim of entries of even size never moves one past its
// budget. 0: not one more entry of the average size fits the room.
constexpr int64_t kMaxWindow = 256;
constexpr int64_t kWindowBytes = 1 << 20;

int64_t NextWindow(int64_t bytes, size_t entries, int64_t left, int64_t room) {
  if (entries == 0) {
    return std::min<int64_t>(1, left);
  }
  const int64_t seen = static_cast<int64_t>(entries);
  const int64_t average = std::max<int64_t>(1, bytes / seen);
  const int64_t fits = std::clamp<int64_t>(room, 0, kWindowBytes) / average;
  return std::clamp<int64_t>(std::min(fits, seen), 0, std::min(kMaxWindow, left));
}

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

std::optional<Error> FirstError(const std::vector<ReplyOrError>& outcomes) {
  for (const ReplyOrError& got : outcomes) {
    if (auto err = ErrorOf(got)) {
      return err;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Error> RedisClient::ReadClaim(std::string_view claim_key, int64_t held,
                                            std::vector<std::string>& entries) {
  entries.clear();
  int64_t bytes = 0;
  while (static_cast<int64_t>(entries.size()) < held) {
    const int64_t from = static_cast<int64_t>(entries.size());
    const int64_t window =
        std::max<int64_t>(1, NextWindow(bytes, entries.size(), held - from, kWindowBytes));
    const std::string start = std::to_string(from);
    const std::string stop = std::to_string(from + window - 1);
    auto got = Texts(Run({"LRANGE", claim_key, start, stop}));
    if (auto* err = std::get_if<Error>(&got)) {
      return *err;
    }
    std::vector<std::string>& slice = std::get<std::vector<std::string>>(got);
    if (slice.empty()) {
      break;  // shorter than counted: only a finish by another run removes entries
    }
    for (std::string& e : slice) {
      bytes += static_cast<int64_t>(e.size());
      entries.push_back(std::move(e));
    }
  }
  return std::nullopt;
}

std::variant<Claim, Error> RedisClient::ClaimOldest(std::string_view list,
                                                    std::string_view claim_key,
                                                    std::string_view registry, int64_t count,
                                                    int64_t max_bytes, int64_t lease_end) {
  count = std::max<int64_t>(1, count);
  max_bytes = std::max<int64_t>(1, max_bytes);
  const std::string lease = std::to_string(lease_end);
  auto got = Texts(Run({"EVAL", kClaimOldest, "3", list, claim_key, registry, lease}));
  if (auto* err = std::get_if<Error>(&got)) {
    return *err;
  }
  const std::vector<std::string>& state = std::get<std::vector<std::string>>(got);
  if (state.size() != 2) {
    return Error{Error::Kind::Server, "redis: unexpected reply to a claim script"};
  }
  Claim claim{std::string(claim_key), {}, state[1] == "1"};
  if (const int64_t held = std::strtoll(state[0].c_str(), nullptr, 10); held > 0) {
    if (auto err = ReadClaim(claim_key, held, claim.entries)) {
      return *err;
    }
    return claim;
  }
  if (!claim.more) {
    return claim;
  }
  // Moved from the list's tail (the oldest) to the claim's tail: the claim holds them oldest first.
  int64_t bytes = 0;
  int64_t beyond = 0;  // moved past the budget, still at the claim's tail
  bool drained = false;
  while (!drained && beyond == 0) {
    const int64_t left = count - static_cast<int64_t>(claim.entries.size());
    const int64_t window = NextWindow(bytes, claim.entries.size(), left, max_bytes - bytes);
    if (window == 0) {
      break;  // the count is reached, or the budget by the entries' average size
    }
    const std::vector<std::vector<std::string_view>> moves(
        static_cast<size_t>(window), {"LMOVE", list, claim_key, "RIGHT", "RIGHT"});
    for (ReplyOrError& result : RunAll(moves)) {
      if (auto err = ErrorOf(result)) {
        return *err;  // what moved is in the registered claim: the claim is taken over later
      }
      Reply& moved = std::get<Reply>(result);
      if (moved.type != Reply::Type::String) {
        drained = true;
        continue;
      }
      const auto size = static_cast<int64_t>(moved.str.size());
      if (beyond > 0 || (!claim.entries.empty() && bytes + size > max_bytes)) {
        ++beyond;
        continue;
      }
      bytes += size;
      claim.entries.push_back(std::move(moved.str));
    }
  }
  if (beyond > 0) {
    // Back to the list's tail, the newest first, so the list keeps its order.
    const std::vector<std::vector<std::string_view>> back(
        static_cast<size_t>(beyond), {"LMOVE", claim_key, list, "RIGHT", "RIGHT"});
    if (auto err = FirstError(RunAll(back))) {
      return *err;
    }
    claim.more = true;
  } else if (drained) {
    claim.more = false;
  } else {
    auto waiting = Run({"EXISTS", list});
    if (auto err = ErrorOf(waiting)) {
      return *err;
    }
    claim.more = std::get<Reply>(waiting).integer == 1;
  }
  if (claim.entries.empty()) {
    (void)Run({"ZREM", registry, claim_key});  // another run drained the list meanwhile
  }
  return claim;
}

std::variant<std::optional<Claim>, Error> RedisClient::TakeOverClaim(std::string_view registry,
                                                                     int64_t now,
                                                                     int64_t lease_end,
                                                                     int64_t max_looked_at) {
  const std::string at = std::to_string(now);
  const std::string lease = std::to_string(lease_end);
  const std::string max = std::to_string(std::max<int64_t>(1, max_looked_at));
  auto got = Texts(Run({"EVAL", kTakeOver, "1", registry, at, lease, max}));
  if (auto* err = std::get_if<Error>(&got)) {
    return *err;
  }
  const std::vector<std::string>& due = std::get<std::vector<std::string>>(got);
  if (due.size() != 2) {
    return std::optional<Claim>();
  }
  Claim claim{due[0], {}};
  if (auto err = ReadClaim(claim.key, std::strtoll(due[1].c_str(), nullptr, 10), claim.entries)) {
    return *err;
  }
  return std::optional<Claim>(std::move(claim));
}

// Finishing moves no entry through a script either: the kept entries come from the caller, in
// one optimistic transaction on the claim key. A claim no longer registered was finished by
// another run; one that another run finishes after the WATCH makes the EXEC answer nil. Either
// way nothing is kept twice.
std::optional<Error> RedisClient::FinishClaim(std::string_view registry, std::string_view claim_key,
                                              std::string_view kept_list,
                                              const std::vector<std::string_view>& kept) {
  const std::string attempts = ClaimAttempts(registry);
  std::optional<Error> failed;
  auto lent = WithConnection([&](Connection& conn) {
    // The kept list's type is looked at first: inside the transaction a refused push would not
    // stop the claim's removal.
    std::vector<std::vector<std::string_view>> look{{"WATCH", claim_key},
                                                    {"ZSCORE", registry, claim_key}};
    if (!kept.empty()) {
      look.push_back({"TYPE", kept_list});
    }
    std::vector<ReplyOrError> seen = conn.Pipeline(look);
    failed = FirstError(seen);
    if (!failed && !kept.empty()) {
      const std::string& type = std::get<Reply>(seen[2]).str;
      if (type != "list" && type != "none") {
        failed = Error{Error::Kind::Server,
                       "redis: " + std::string(kept_list) + " holds a " + type + ", not a list"};
      }
    }
    if (failed || std::get<Reply>(seen[1]).type == Reply::Type::Nil) {
      if (!conn.broken()) {
        (void)conn.Command({"UNWATCH"});
      }
      return;
    }
    std::vector<std::string_view> push{"LPUSH", kept_list};
    push.insert(push.end(), kept.begin(), kept.end());
    std::vector<std::vector<std::string_view>> finish{{"MULTI"}};
    if (!kept.empty()) {
      finish.push_back(std::move(push));
    }
    finish.push_back({"DEL", claim_key});
    finish.push_back({"HDEL", attempts, claim_key});
    finish.push_back({"ZREM", registry, claim_key});
    finish.push_back({"EXEC"});
    std::vector<ReplyOrError> done = conn.Pipeline(finish);
    failed = FirstError(done);
    if (failed) {
      return;
    }
    // The EXEC's members are counts, read as empty texts; a command that failed inside the
    // transaction answers its error's text. A nil EXEC: another run finished the claim first.
    for (const std::string& member : std::get<Reply>(done.back()).elements) {
      if (!member.empty()) {
        failed = Error{Error::Kind::Server, member};
        return;
      }
    }
  });
  return lent ? lent : failed;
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
