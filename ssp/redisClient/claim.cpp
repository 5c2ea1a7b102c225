#include "ssp/redisClient/claim.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <random>

#include "ssp/redisClient/redis_client.h"

namespace redisClient {

namespace {

// Each script runs atomically on the server.

// Entries never pass through a script: a script copies each entry it touches, and with large
// entries that alone would hold the server for many milliseconds. A claim is made in three
// steps, each leaving every entry in the list or in a registered claim: this script registers
// the claim before its first entry moves; the entries then move one LMOVE each, in pipelined
// windows; the ones a window moved beyond the byte budget (entries larger than those before
// them) go back.
//
// A claim key that already holds entries (the same claim asked for again, as after an answer
// that never arrived) moves nothing more: its entries are read instead. Reply: how many entries
// the claim holds, then 1 when the list holds entries, 0 when it does not.
constexpr char kClaimOldest[] = R"(
local held = redis.call('LLEN', KEYS[2])
local waiting = redis.call('EXISTS', KEYS[1])
if held == 0 and waiting == 1 then redis.call('ZADD', KEYS[3], ARGV[1], KEYS[2]) end
return {held, waiting}
)";

// Due claims in lease order: empty ones are removed, the first that holds entries is leased
// again, `ARGV[3]` looked at at most. Reply: that claim's key and entry count, or an empty
// array. The entries are read after, in slices.
constexpr char kTakeOver[] = R"(
for _ = 1, tonumber(ARGV[3]) do
  local due = redis.call('ZRANGEBYSCORE', KEYS[1], '-inf', '(' .. ARGV[1], 'LIMIT', 0, 1)
  if #due == 0 then break end
  local held = redis.call('LLEN', due[1])
  if held > 0 then
    redis.call('ZADD', KEYS[1], ARGV[2], due[1])
    return {due[1], held}
  end
  redis.call('ZREM', KEYS[1], due[1])
end
return {}
)";

// One atomic step, so overlapping runs never lose a count: a claim no longer registered (another
// run finished it) counts nothing; otherwise the count goes up and, below the bound, the lease
// ends now so the next run takes it over. Reply: the count, 0 when the claim is gone.
constexpr char kCountFailedCopy[] = R"(
if not redis.call('ZSCORE', KEYS[1], ARGV[1]) then return 0 end
local n = redis.call('HINCRBY', KEYS[2], ARGV[1], 1)
if n < tonumber(ARGV[2]) then redis.call('ZADD', KEYS[1], 'XX', 0, ARGV[1]) end
return n
)";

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

Error Unexpected(std::string_view to) {
  return Error{Error::Kind::Server, "redis: unexpected reply to " + std::string(to)};
}

// The failure in `got` unless it is a reply of `type`, and for a status, that status.
std::optional<Error> Unless(const ReplyOrError& got, Reply::Type type, std::string_view to,
                            std::string_view status = {}) {
  if (auto err = ErrorOf(got)) {
    return err;
  }
  const Reply& reply = std::get<Reply>(got);
  if (reply.type != type || (!status.empty() && reply.str != status)) {
    return Unexpected(to);
  }
  return std::nullopt;
}

// An array of exactly these member types.
bool Shaped(const Reply& reply, std::initializer_list<Reply::Type> members) {
  return reply.type == Reply::Type::Array && reply.elements.size() == members.size() &&
         std::equal(members.begin(), members.end(), reply.elements.begin(),
                    [](Reply::Type type, const Reply& member) { return member.type == type; });
}

std::optional<Error> FirstError(const std::vector<ReplyOrError>& outcomes) {
  for (const ReplyOrError& got : outcomes) {
    if (auto err = ErrorOf(got)) {
      return err;
    }
  }
  return std::nullopt;
}

// The finishing transaction as sent: MULTI, each command queued, then EXEC, whose results are the
// commands' counts. A nil EXEC: the watched claim changed, so another run finished it first.
// `finished` tells which way the transaction went when it did not fail.
std::optional<Error> TransactionFailure(const std::vector<ReplyOrError>& sent, bool& finished) {
  constexpr std::string_view kTo = "a claim's finish";
  if (auto err = FirstError(sent)) {
    return err;  // a command refused while queued answers its error, and EXEC EXECABORT
  }
  if (auto err = Unless(sent.front(), Reply::Type::Status, kTo, "OK")) {
    return err;
  }
  for (size_t i = 1; i + 1 < sent.size(); ++i) {
    if (auto err = Unless(sent[i], Reply::Type::Status, kTo, "QUEUED")) {
      return err;
    }
  }
  const Reply& exec = std::get<Reply>(sent.back());
  if (exec.type == Reply::Type::Nil) {
    finished = true;
    return std::nullopt;
  }
  if (exec.type != Reply::Type::Array || exec.elements.size() + 2 != sent.size()) {
    return Unexpected(kTo);
  }
  for (const Reply& result : exec.elements) {
    if (result.type == Reply::Type::Error) {
      return Error{Error::Kind::Server, result.str};
    }
    if (result.type != Reply::Type::Integer) {
      return Unexpected(kTo);
    }
  }
  finished = true;
  return std::nullopt;
}

}  // namespace

std::string Claim::NewKey(std::string_view prefix) {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seed{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seed);
  }()};
  char token[33];
  std::snprintf(token, sizeof token, "%016llx%016llx", static_cast<unsigned long long>(gen()),
                static_cast<unsigned long long>(gen()));
  return std::string(prefix) + token;
}

std::string Claim::AttemptsKey(std::string_view registry) {
  return std::string(registry) + ":attempts";
}

std::variant<Claim, Error> Claim::Take(RedisClient& redis, const ClaimTerms& terms,
                                       std::string_view list, std::string key, int64_t now) {
  Claim claim(redis, terms, std::move(key));
  const std::string lease = std::to_string(now + terms.lease_seconds);
  ReplyOrError got =
      redis.Run({"EVAL", kClaimOldest, "3", list, claim.key_, terms.registry, lease});
  if (auto err = ErrorOf(got)) {
    return *err;
  }
  const Reply& state = std::get<Reply>(got);
  if (!Shaped(state, {Reply::Type::Integer, Reply::Type::Integer})) {
    return Unexpected("a claim script");
  }
  claim.more_ = state.elements[1].integer == 1;
  if (const int64_t held = state.elements[0].integer; held > 0) {
    if (auto err = claim.ReadEntries(held)) {
      return *err;
    }
  } else if (claim.more_) {
    if (auto err = claim.MoveFrom(list)) {
      return *err;  // what moved is in the registered claim: the claim is taken over later
    }
  }
  claim.state_ = claim.entries_.empty() ? State::kEmpty : State::kHeld;
  return claim;
}

std::optional<Error> Claim::MoveFrom(std::string_view list) {
  const int64_t count = std::max<int64_t>(1, terms_.count);
  const int64_t max_bytes = std::max<int64_t>(1, terms_.max_bytes);
  // Moved from the list's tail (the oldest) to the claim's tail: the claim holds them oldest first.
  int64_t bytes = 0;
  int64_t beyond = 0;  // moved past the budget, still at the claim's tail
  bool drained = false;
  while (!drained && beyond == 0) {
    const int64_t left = count - static_cast<int64_t>(entries_.size());
    const int64_t window = NextWindow(bytes, entries_.size(), left, max_bytes - bytes);
    if (window == 0) {
      break;  // the count is reached, or the budget by the entries' average size
    }
    const std::vector<std::vector<std::string_view>> moves(
        static_cast<size_t>(window), {"LMOVE", list, key_, "RIGHT", "RIGHT"});
    for (ReplyOrError& result : redis_->RunAll(moves)) {
      if (auto err = ErrorOf(result)) {
        return err;
      }
      Reply& moved = std::get<Reply>(result);
      if (moved.type != Reply::Type::String) {
        drained = true;  // nil: the list is empty
        continue;
      }
      const auto size = static_cast<int64_t>(moved.str.size());
      if (beyond > 0 || (!entries_.empty() && bytes + size > max_bytes)) {
        ++beyond;
        continue;
      }
      bytes += size;
      entries_.push_back(std::move(moved.str));
    }
  }
  if (beyond > 0) {
    // Back to the list's tail, the newest first, so the list keeps its order.
    const std::vector<std::vector<std::string_view>> back(
        static_cast<size_t>(beyond), {"LMOVE", key_, list, "RIGHT", "RIGHT"});
    if (auto err = FirstError(redis_->RunAll(back))) {
      return err;
    }
    more_ = true;
  } else if (drained) {
    more_ = false;
  } else {
    ReplyOrError waiting = redis_->Run({"EXISTS", list});
    if (auto err = Unless(waiting, Reply::Type::Integer, "EXISTS")) {
      return err;
    }
    more_ = std::get<Reply>(waiting).integer == 1;
  }
  if (entries_.empty()) {
    (void)redis_->Run({"ZREM", terms_.registry, key_});  // another run drained the list meanwhile
  }
  return std::nullopt;
}

std::variant<std::optional<Claim>, Error> Claim::TakeOverDue(RedisClient& redis,
                                                             const ClaimTerms& terms,
                                                             int64_t now) {
  const std::string at = std::to_string(now);
  const std::string lease = std::to_string(now + terms.lease_seconds);
  const std::string max = std::to_string(std::max<int64_t>(1, terms.due_looked_at));
  ReplyOrError got = redis.Run({"EVAL", kTakeOver, "1", terms.registry, at, lease, max});
  if (auto err = ErrorOf(got)) {
    return *err;
  }
  Reply& due = std::get<Reply>(got);
  if (due.type == Reply::Type::Array && due.elements.empty()) {
    return std::optional<Claim>();
  }
  if (!Shaped(due, {Reply::Type::String, Reply::Type::Integer})) {
    return Unexpected("a claim script");
  }
  Claim claim(redis, terms, std::move(due.elements[0].str));
  if (auto err = claim.ReadEntries(due.elements[1].integer)) {
    return *err;
  }
  claim.state_ = State::kHeld;
  return std::optional<Claim>(std::move(claim));
}

std::optional<Error> Claim::ReadEntries(int64_t held) {
  entries_.clear();
  int64_t bytes = 0;
  while (static_cast<int64_t>(entries_.size()) < held) {
    const int64_t from = static_cast<int64_t>(entries_.size());
    const int64_t window =
        std::max<int64_t>(1, NextWindow(bytes, entries_.size(), held - from, kWindowBytes));
    const std::string start = std::to_string(from);
    const std::string stop = std::to_string(from + window - 1);
    ReplyOrError got = redis_->Run({"LRANGE", key_, start, stop});
    if (auto err = Unless(got, Reply::Type::Array, "LRANGE")) {
      return err;
    }
    std::vector<Reply>& slice = std::get<Reply>(got).elements;
    if (slice.empty()) {
      break;  // shorter than counted: only a finish by another run removes entries
    }
    for (Reply& e : slice) {
      bytes += static_cast<int64_t>(e.str.size());
      entries_.push_back(std::move(e.str));
    }
  }
  return std::nullopt;
}

// Finishing moves no entry through a script either: the kept entries go from here, in one
// optimistic transaction on the claim key. A claim no longer registered was finished by another
// run; one that another run finishes after the WATCH makes the EXEC answer nil. Either way
// nothing is kept twice.
std::optional<Error> Claim::Finish(std::string_view kept_list, const std::vector<size_t>& kept) {
  if (std::any_of(kept.begin(), kept.end(), [&](size_t at) { return at >= entries_.size(); })) {
    return Error{Error::Kind::Server, "redis: a kept position beyond the claim " + key_};
  }
  const std::string attempts = AttemptsKey(terms_.registry);
  std::optional<Error> failed;
  bool finished = false;
  auto lent = redis_->WithConnection([&](Connection& conn) {
    // The kept list's type is looked at first: inside the transaction a refused push would not
    // stop the claim's removal.
    std::vector<std::vector<std::string_view>> look{{"WATCH", key_},
                                                    {"ZSCORE", terms_.registry, key_}};
    if (!kept.empty()) {
      look.push_back({"TYPE", kept_list});
    }
    const std::vector<ReplyOrError> seen = conn.Pipeline(look);
    failed = FirstError(seen);
    if (!failed) {
      failed = Unless(seen[0], Reply::Type::Status, "WATCH", "OK");
    }
    if (!failed && !kept.empty()) {
      failed = Unless(seen[2], Reply::Type::Status, "TYPE");
      const std::string& type = std::get<Reply>(seen[2]).str;
      if (!failed && type != "list" && type != "none") {
        failed = Error{Error::Kind::Server,
                       "redis: " + std::string(kept_list) + " holds a " + type + ", not a list"};
      }
    }
    const bool registered = !failed && std::get<Reply>(seen[1]).type != Reply::Type::Nil;
    if (failed || !registered) {
      finished = !failed;
      if (!conn.broken()) {
        (void)conn.Command({"UNWATCH"});
      }
      return;
    }
    std::vector<std::string_view> push{"LPUSH", kept_list};
    for (size_t at : kept) {
      push.push_back(entries_[at]);
    }
    std::vector<std::vector<std::string_view>> finish{{"MULTI"}};
    if (!kept.empty()) {
      finish.push_back(std::move(push));
    }
    finish.push_back({"DEL", key_});
    finish.push_back({"HDEL", attempts, key_});
    finish.push_back({"ZREM", terms_.registry, key_});
    finish.push_back({"EXEC"});
    failed = TransactionFailure(conn.Pipeline(finish), finished);
  });
  if (lent) {
    return lent;
  }
  if (finished) {
    state_ = State::kFinished;
  }
  return failed;
}

std::optional<Error> Claim::GiveBack() {
  if (auto err = Unless(redis_->Run({"ZADD", terms_.registry, "XX", "0", key_}),
                        Reply::Type::Integer, "ZADD")) {
    return err;
  }
  state_ = State::kDue;
  return std::nullopt;
}

std::optional<Error> Claim::CountFailedCopy() {
  const std::string attempts = AttemptsKey(terms_.registry);
  const std::string bound = std::to_string(terms_.max_failed_copies);
  ReplyOrError got =
      redis_->Run({"EVAL", kCountFailedCopy, "2", terms_.registry, attempts, key_, bound});
  if (auto err = Unless(got, Reply::Type::Integer, "a failed-copy count")) {
    return err;
  }
  failed_copies_ = std::get<Reply>(got).integer;
  if (failed_copies_ == 0) {
    state_ = State::kFinished;
  } else if (failed_copies_ < terms_.max_failed_copies) {
    state_ = State::kDue;
  } else {
    state_ = State::kAtBound;
  }
  return std::nullopt;
}

}  // namespace redisClient
