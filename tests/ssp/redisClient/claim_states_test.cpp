// A claim's transitions, as its header draws them, against the suite's Redis server: each row
// brings a claim to a state through the class, takes one step and reads what Redis then holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ssp/redisClient/claim.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace redisClient {
namespace {

using State = Claim::State;

// Where a row starts. Claims are made at second 1000 with a lease of 600 (ending at 1600); the
// step runs at second 1200.
enum class Start {
  kList,               // five entries waiting, no claim
  kEmptyList,          // nothing waiting
  kHeld,               // the three oldest claimed
  kHeldLeaseOver,      // claimed at second 0: its lease ended at 600, its owner died
  kDue,                // claimed and given back
  kOneShortOfBound,    // two failed copies (of three allowed), then taken over again
  kAtBound,            // three failed copies
  kFinishedElsewhere,  // claimed, then finished by another run that kept the first and third
  kRegisteredEmpty,    // registered at 500 by an owner that died before the first entry moved
};

enum class Step { kTake, kTakeAgain, kTakeOverDue, kFinish, kFinishKeeping, kGiveBack, kCount };

// What Redis holds after the step.
struct Keys {
  int64_t waiting;    // entries in the list
  int64_t claimed;    // entries in the claim list
  int64_t lease_end;  // the claim's score in the registry; -1: not registered
  int64_t failed;     // the claim's field in the failed-copy hash; 0: none
  int64_t kept;       // entries in the kept list
  std::string Shown() const {
    return "waiting " + std::to_string(waiting) + ", claimed " + std::to_string(claimed) +
           ", lease end " + std::to_string(lease_end) + ", failed " + std::to_string(failed) +
           ", kept " + std::to_string(kept);
  }
};

const char* Name(std::optional<State> state) {
  if (!state) {
    return "no claim";
  }
  switch (*state) {
    case State::kEmpty:
      return "kEmpty";
    case State::kHeld:
      return "kHeld";
    case State::kDue:
      return "kDue";
    case State::kAtBound:
      return "kAtBound";
    case State::kFinished:
      return "kFinished";
  }
  return "?";
}

constexpr int64_t kMadeAt = 1000;
constexpr int64_t kStepAt = 1200;

class ClaimStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o;
    o.address = testsupport::SharedRedisAddress();
    client_.Replace(o);
    const std::string prefix = "claim_states_test:" + std::to_string(getpid()) + ":";
    list_ = prefix + "list";
    key_ = prefix + "claim";
    kept_ = prefix + "kept";
    terms_.registry = prefix + "registry";
    terms_.count = 3;
    terms_.lease_seconds = 600;
    terms_.max_failed_copies = 3;
  }
  void TearDown() override { Clear(); }

  void Clear() {
    for (const std::string& key :
         {list_, key_, kept_, terms_.registry, Claim::AttemptsKey(terms_.registry)}) {
      raw_.Do({"DEL", key});
    }
  }

  Claim Take(int64_t now) {
    auto got = Claim::Take(client_, terms_, list_, key_, now);
    EXPECT_TRUE(std::holds_alternative<Claim>(got));
    return std::move(std::get<Claim>(got));
  }
  std::optional<Claim> TakeOverDue(int64_t now) {
    auto got = Claim::TakeOverDue(client_, terms_, now);
    EXPECT_TRUE((std::holds_alternative<std::optional<Claim>>(got)));
    return std::move(std::get<std::optional<Claim>>(got));
  }

  // The claim in the state `start` names (none where no claim is held yet).
  std::optional<Claim> Begin(Start start) {
    if (start != Start::kEmptyList) {
      for (const char* entry : {"a", "b", "c", "d", "e"}) {
        raw_.Do({"LPUSH", list_, entry});
      }
    }
    switch (start) {
      case Start::kList:
      case Start::kEmptyList:
        return std::nullopt;
      case Start::kRegisteredEmpty:
        raw_.Do({"ZADD", terms_.registry, "500", key_});
        return std::nullopt;
      case Start::kHeldLeaseOver:
        return Take(0);
      case Start::kHeld:
        return Take(kMadeAt);
      case Start::kDue: {
        Claim claim = Take(kMadeAt);
        EXPECT_FALSE(claim.GiveBack());
        return claim;
      }
      case Start::kOneShortOfBound:
      case Start::kAtBound: {
        Claim claim = Take(kMadeAt);
        EXPECT_FALSE(claim.CountFailedCopy());
        EXPECT_FALSE(claim.CountFailedCopy());
        std::optional<Claim> again = TakeOverDue(kMadeAt);
        if (again && start == Start::kAtBound) {
          EXPECT_FALSE(again->CountFailedCopy());
        }
        return again;
      }
      case Start::kFinishedElsewhere: {
        Claim claim = Take(kMadeAt);
        Claim other = Take(kMadeAt);  // the same claim, as another run that took it over sees it
        EXPECT_FALSE(other.Finish(kept_, {0, 2}));
        return claim;
      }
    }
    return std::nullopt;
  }

  Keys Look() {
    const Reply score = raw_.Do({"ZSCORE", terms_.registry, key_});
    const Reply failed = raw_.Do({"HGET", Claim::AttemptsKey(terms_.registry), key_});
    return Keys{raw_.Do({"LLEN", list_}).integer, raw_.Do({"LLEN", key_}).integer,
                score.type == Reply::Type::Nil ? -1 : std::stoll(score.str),
                failed.type == Reply::Type::Nil ? 0 : std::stoll(failed.str),
                raw_.Do({"LLEN", kept_}).integer};
  }

  RedisClient client_;
  testsupport::RawRedis raw_{testsupport::SharedRedisAddress()};
  ClaimTerms terms_;
  std::string list_;
  std::string key_;
  std::string kept_;
};

TEST_F(ClaimStatesTest, EachStepLeavesTheStateAndKeysDrawnInTheHeader) {
  struct Row {
    const char* name;
    Start start;
    Step step;
    std::optional<State> state;  // of the claim after the step; none: no claim came back
    Keys keys;
  };
  const Row rows[] = {
      {"the oldest entries are taken", Start::kList, Step::kTake, State::kHeld,
       {2, 3, 1800, 0, 0}},
      {"nothing to claim registers nothing", Start::kEmptyList, Step::kTake, State::kEmpty,
       {0, 0, -1, 0, 0}},
      {"asked again under its key: nothing more moves, the lease stays", Start::kHeld,
       Step::kTakeAgain, State::kHeld, {2, 3, 1600, 0, 0}},
      {"finished", Start::kHeld, Step::kFinish, State::kFinished, {2, 0, -1, 0, 0}},
      {"finished keeping two", Start::kHeld, Step::kFinishKeeping, State::kFinished,
       {2, 0, -1, 0, 2}},
      {"given back", Start::kHeld, Step::kGiveBack, State::kDue, {2, 3, 0, 0, 0}},
      {"a failed copy below the bound gives it back", Start::kHeld, Step::kCount, State::kDue,
       {2, 3, 0, 1, 0}},
      {"the failed copy that reaches the bound keeps it held", Start::kOneShortOfBound,
       Step::kCount, State::kAtBound, {2, 3, 1600, 3, 0}},
      {"at the bound, finished keeping two: its count goes too", Start::kAtBound,
       Step::kFinishKeeping, State::kFinished, {2, 0, -1, 0, 2}},
      {"a due claim is taken over, leased from now", Start::kDue, Step::kTakeOverDue,
       State::kHeld, {2, 3, 1800, 0, 0}},
      {"a lease still running is not taken over", Start::kHeld, Step::kTakeOverDue,
       std::nullopt, {2, 3, 1600, 0, 0}},
      {"a dead owner's claim is taken over once its lease is over", Start::kHeldLeaseOver,
       Step::kTakeOverDue, State::kHeld, {2, 3, 1800, 0, 0}},
      {"a due claim found empty is unregistered", Start::kRegisteredEmpty, Step::kTakeOverDue,
       std::nullopt, {5, 0, -1, 0, 0}},
      {"finished elsewhere: a failed copy counts nothing", Start::kFinishedElsewhere,
       Step::kCount, State::kFinished, {2, 0, -1, 0, 2}},
      {"finished elsewhere: finishing again keeps nothing twice", Start::kFinishedElsewhere,
       Step::kFinishKeeping, State::kFinished, {2, 0, -1, 0, 2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clear();
    std::optional<Claim> claim = Begin(row.start);
    ASSERT_FALSE(HasFailure());
    switch (row.step) {
      case Step::kTake:
      case Step::kTakeAgain:
        claim = Take(kStepAt);
        break;
      case Step::kTakeOverDue:
        claim = TakeOverDue(kStepAt);
        break;
      case Step::kFinish:
        EXPECT_FALSE(claim->Finish());
        break;
      case Step::kFinishKeeping:
        EXPECT_FALSE(claim->Finish(kept_, {0, 2}));
        break;
      case Step::kGiveBack:
        EXPECT_FALSE(claim->GiveBack());
        break;
      case Step::kCount:
        EXPECT_FALSE(claim->CountFailedCopy());
        break;
    }
    const std::optional<State> state = claim ? std::optional<State>(claim->state()) : std::nullopt;
    EXPECT_STREQ(Name(state), Name(row.state));
    EXPECT_EQ(Look().Shown(), row.keys.Shown());
    if (state == State::kHeld || state == State::kDue || state == State::kAtBound) {
      EXPECT_EQ(claim->key(), key_);
      EXPECT_EQ(claim->entries(), (std::vector<std::string>{"a", "b", "c"}));
    }
    if (row.keys.kept > 0) {
      EXPECT_EQ(raw_.Do({"LRANGE", kept_, "0", "-1"}).Texts(),
                (std::vector<std::string>{"c", "a"}));
    }
  }
}

}  // namespace
}  // namespace redisClient
