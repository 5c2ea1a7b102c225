// Claims on list entries against the suite's Redis server.
#include "ssp/redisClient/claim.h"

#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ssp/redisClient/redis_client.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/reply_cut_relay.h"

namespace redisClient {
namespace {

using testsupport::RawRedis;

// A Redis of the test's own, so that its counts and slow log are the test's alone, with the
// client under test and a raw connection to look at it.
struct OwnRedis {
  static Options At(const std::string& address) {
    Options o;
    o.address = address;
    return o;
  }
  testsupport::RedisServer server;
  RedisClient client{At(server.address())};
  RawRedis raw{server.address()};
};

class ClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = testsupport::SharedRedisAddress();
    Options o;
    o.address = address_;
    client_.Replace(o);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ = std::string("claims_test:") + info->name() + ":" + std::to_string(getpid()) + ":";
    list_ = Key("list");
    registry_ = Key("registry");
  }

  void TearDown() override {
    RawRedis raw(address_);
    for (const std::string& key : used_) {
      raw.Do({"DEL", key});
    }
  }

  std::string Key(const std::string& name) {
    used_.insert(prefix_ + name);
    return prefix_ + name;
  }

  // LPUSH one at a time: `values` end up oldest first at the tail.
  void Push(const std::vector<std::string>& values) {
    RawRedis raw(address_);
    for (const std::string& v : values) {
      raw.Do({"LPUSH", list_, v});
    }
  }

  // Terms whose lease, counted from `now`, ends at `lease_end`.
  ClaimTerms Terms(int64_t count, int64_t max_bytes, int64_t now, int64_t lease_end) const {
    ClaimTerms terms;
    terms.registry = registry_;
    terms.count = count;
    terms.max_bytes = max_bytes;
    terms.lease_seconds = lease_end - now;
    return terms;
  }

  Claim MustClaim(const std::string& name, int64_t count, int64_t lease_end,
                  int64_t max_bytes = 1 << 30) {
    auto got = Claim::Take(client_, Terms(count, max_bytes, 0, lease_end), list_, Key(name), 0);
    if (auto* err = std::get_if<Error>(&got)) {
      throw std::runtime_error(err->message);  // the test fails with it
    }
    return std::move(std::get<Claim>(got));
  }

  std::optional<Claim> MustTakeOver(int64_t now, int64_t lease_end) {
    auto got = Claim::TakeOverDue(client_, Terms(1000, 1 << 20, now, lease_end), now);
    EXPECT_TRUE((std::holds_alternative<std::optional<Claim>>(got)));
    return std::holds_alternative<std::optional<Claim>>(got)
               ? std::move(std::get<std::optional<Claim>>(got))
               : std::nullopt;
  }

  std::string address_;
  std::string prefix_;
  std::string list_;
  std::string registry_;
  std::set<std::string> used_;
  RedisClient client_;
};

TEST_F(ClaimsTest, TakesTheOldestEntriesInOrderAndRegistersTheClaim) {
  Push({"a", "b", "c", "d", "e"});
  const Claim first = MustClaim("c1", 3, 1000);
  EXPECT_EQ(first.entries(), (std::vector<std::string>{"a", "b", "c"}));
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"LRANGE", list_, "0", "-1"}).Texts(), (std::vector<std::string>{"e", "d"}));
  EXPECT_EQ(raw.Do({"LRANGE", first.key(), "0", "-1"}).Texts(),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(raw.Do({"ZSCORE", registry_, first.key()}).str, "1000");

  EXPECT_EQ(MustClaim("c2", 3, 1000).entries(), (std::vector<std::string>{"d", "e"}));
  // The drained list is gone; an empty list gives no claim and registers nothing.
  EXPECT_EQ(raw.Do({"EXISTS", list_}).integer, 0);
  const Claim none = MustClaim("c3", 3, 1000);
  EXPECT_TRUE(none.entries().empty());
  EXPECT_EQ(raw.Do({"EXISTS", none.key()}).integer, 0);
  EXPECT_EQ(raw.Do({"ZCARD", registry_}).integer, 2);
}

TEST_F(ClaimsTest, OnlyClaimsWhoseLeaseEndedAreTakenOverWithTheirEntriesInOrder) {
  Push({"a", "b", "c", "d"});
  const Claim live = MustClaim("live", 2, 2000);
  const Claim stale = MustClaim("stale", 2, 500);
  const std::optional<Claim> taken = MustTakeOver(1000, 1600);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->key(), stale.key());
  EXPECT_EQ(taken->entries(), (std::vector<std::string>{"c", "d"}));
  // Leased again: a second look at the same moment finds nothing to take.
  EXPECT_FALSE(MustTakeOver(1000, 1600));
  EXPECT_TRUE(MustTakeOver(1700, 2600));
  (void)live;
}

TEST_F(ClaimsTest, ReleasedClaimIsTakenOverAndFinishedClaimIsGone) {
  Push({"a", "b"});
  Claim claim = MustClaim("c", 10, 5000);
  ASSERT_FALSE(claim.GiveBack());
  const std::optional<Claim> taken = MustTakeOver(100, 5000);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->entries(), (std::vector<std::string>{"a", "b"}));

  ASSERT_FALSE(claim.Finish());
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"EXISTS", claim.key()}).integer, 0);
  EXPECT_EQ(raw.Do({"EXISTS", registry_}).integer, 0);
  EXPECT_FALSE(MustTakeOver(999999, 999999));
}

TEST_F(ClaimsTest, ClaimMadeAgainWithItsKeyMovesNothingMoreAndAnswersWhatItHolds) {
  Push({"a", "b", "c", "d", "e"});
  const Claim first = MustClaim("c", 3, 1000);
  ASSERT_EQ(first.entries(), (std::vector<std::string>{"a", "b", "c"}));
  // As when the first answer never arrived: the same key, any count and budget.
  for (int64_t budget : {int64_t{1}, int64_t{1} << 30}) {
    const Claim again = MustClaim("c", 5, 1000, budget);
    EXPECT_EQ(again.entries(), first.entries());
    EXPECT_TRUE(again.more());
  }
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"LRANGE", list_, "0", "-1"}).Texts(), (std::vector<std::string>{"e", "d"}));

  const Claim rest = MustClaim("rest", 10, 1000);
  ASSERT_EQ(rest.entries(), (std::vector<std::string>{"d", "e"}));
  EXPECT_FALSE(rest.more());
  EXPECT_EQ(MustClaim("rest", 10, 1000).entries(), rest.entries());
  EXPECT_FALSE(MustClaim("rest", 10, 1000).more());
  EXPECT_EQ(raw.Do({"ZCARD", registry_}).integer, 2);
}

TEST_F(ClaimsTest, ConcurrentClaimsNeverShareAnEntry) {
  constexpr int kEntries = 2000;
  std::vector<std::string> values;
  for (int i = 0; i < kEntries; ++i) {
    values.push_back(std::to_string(i));
  }
  Push(values);
  std::vector<std::vector<std::string>> seen(4);
  std::vector<std::thread> runs;
  for (int r = 0; r < 4; ++r) {
    runs.emplace_back([&, r] {
      for (int batch = 0;; ++batch) {
        const std::string key = prefix_ + "run" + std::to_string(r) + ":" + std::to_string(batch);
        auto got = Claim::Take(client_, Terms(7, 1 << 20, 0, 1000), list_, key, 0);
        if (!std::holds_alternative<Claim>(got) || std::get<Claim>(got).entries().empty()) {
          return;
        }
        for (const std::string& e : std::get<Claim>(got).entries()) {
          seen[r].push_back(e);
        }
      }
    });
  }
  for (std::thread& t : runs) {
    t.join();
  }
  std::multiset<std::string> all;
  for (const auto& s : seen) {
    all.insert(s.begin(), s.end());
  }
  EXPECT_EQ(all.size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), static_cast<size_t>(kEntries));
  RawRedis raw(address_);
  for (const std::string& key : raw.Do({"ZRANGE", registry_, "0", "-1"}).Texts()) {
    raw.Do({"DEL", key});
  }
}

TEST_F(ClaimsTest, KeysListsEveryMatchingKeyOnceOverManyScanSteps) {
  RawRedis raw(address_);
  // More keys than one scan step looks at, so the cursor goes round on the client.
  constexpr int kKeys = 2500;
  for (int i = 0; i < kKeys; ++i) {
    Key("k" + std::to_string(i));
  }
  raw.Do({"EVAL", "for i = 0, ARGV[2] - 1 do redis.call('SET', ARGV[1] .. 'k' .. i, '1') end", "0",
          prefix_, std::to_string(kKeys)});
  raw.Do({"SET", Key("other"), "1"});
  auto got = client_.Keys(prefix_ + "k*");
  ASSERT_TRUE((std::holds_alternative<std::vector<std::string>>(got)));
  const auto& keys = std::get<std::vector<std::string>>(got);
  EXPECT_EQ(keys.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), static_cast<size_t>(kKeys));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(ClaimsTest, ClaimTakesAnyCountWholeAndStopsAtItsByteBudget) {
  // Beyond what one Lua call may unpack: every entry is claimed, none is lost.
  constexpr int kEntries = 9000;
  RawRedis raw(address_);
  raw.Do({"EVAL", "for i = 1, ARGV[1] do redis.call('LPUSH', KEYS[1], 'e' .. i) end", "1", list_,
          std::to_string(kEntries)});
  const Claim all = MustClaim("all", 10000, 1000);
  ASSERT_EQ(all.entries().size(), static_cast<size_t>(kEntries));
  EXPECT_EQ(all.entries().front(), "e1");
  EXPECT_EQ(all.entries().back(), "e9000");
  EXPECT_FALSE(all.more());
  EXPECT_EQ(raw.Do({"LLEN", all.key()}).integer, kEntries);
  EXPECT_EQ(raw.Do({"EXISTS", list_}).integer, 0);

  // Entries of 10 bytes against budgets: the claim stops before the entry that would exceed
  // it, and an entry larger than the budget is still claimed, alone.
  Push({"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", std::string(100, 'd'), "eeeeeeeeee"});
  const Claim two = MustClaim("two", 100, 1000, 25);
  EXPECT_EQ(two.entries(), (std::vector<std::string>{"aaaaaaaaaa", "bbbbbbbbbb"}));
  EXPECT_TRUE(two.more());
  EXPECT_EQ(MustClaim("one", 100, 1000, 25).entries(), (std::vector<std::string>{"cccccccccc"}));
  EXPECT_EQ(MustClaim("big", 100, 1000, 25).entries(),
            (std::vector<std::string>{std::string(100, 'd')}));
  const Claim last = MustClaim("last", 100, 1000, 25);
  EXPECT_EQ(last.entries(), (std::vector<std::string>{"eeeeeeeeee"}));
  EXPECT_FALSE(last.more());
}

TEST_F(ClaimsTest, TakeOverHandsOutOneClaimPerCallInLeaseOrderAndDropsEmptyOnes) {
  Push({std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')});
  MustClaim("c1", 1, 300);
  MustClaim("c2", 1, 100);
  MustClaim("c3", 1, 200);
  // A claim whose owner died before its first entry moved.
  RawRedis raw(address_);
  raw.Do({"ZADD", registry_, "50", Key("empty")});
  std::vector<std::string> order;
  for (int call = 0; call < 3; ++call) {
    const std::optional<Claim> taken = MustTakeOver(1000, 2000);
    ASSERT_TRUE(taken);
    order.push_back(taken->entries().at(0));
  }
  EXPECT_EQ(order, (std::vector<std::string>{std::string(100, 'b'), std::string(100, 'c'),
                                             std::string(100, 'a')}));
  EXPECT_FALSE(MustTakeOver(1000, 2000));
  EXPECT_EQ(raw.Do({"ZSCORE", registry_, Key("empty")}).type, Reply::Type::Nil);
  EXPECT_EQ(raw.Do({"ZCARD", registry_}).integer, 3);
}

TEST_F(ClaimsTest, LargeClaimsAreMovedAndReadWholeInOrder) {
  // Entries of 60 KB go in windows of about a megabyte; the claim stops at its budget.
  std::vector<std::string> values;
  for (int i = 0; i < 300; ++i) {
    values.push_back(std::to_string(i) + ":" + std::string(60000, 'x'));
  }
  Push(values);
  const Claim first = MustClaim("big", 1000, 500, 8 << 20);
  ASSERT_EQ(first.entries().size(), static_cast<size_t>((8 << 20) / 60004));
  EXPECT_TRUE(first.more());
  EXPECT_TRUE(std::equal(first.entries().begin(), first.entries().end(), values.begin()));
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"LINDEX", list_, "-1"}).str, values[first.entries().size()]);
  EXPECT_EQ(raw.Do({"LLEN", list_}).integer,
            static_cast<int64_t>(values.size() - first.entries().size()));
  // Read again, by the same claim and by a take-over, in slices: the same entries.
  EXPECT_EQ(MustClaim("big", 1000, 500, 8 << 20).entries(), first.entries());
  const std::optional<Claim> taken = MustTakeOver(1000, 2000);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->entries(), first.entries());
}

TEST_F(ClaimsTest, FinishKeepsTheGivenEntriesUnchangedAndOnlyOnce) {
  Push({"a", "b", "c", "d"});
  Claim claim = MustClaim("c", 10, 5000);
  const std::string kept = Key("kept");
  ASSERT_FALSE(claim.Finish(kept, {1, 3}));
  // A second finish (a run that had taken the claim over) keeps nothing again.
  ASSERT_FALSE(claim.Finish(kept, {1, 3}));
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"LRANGE", kept, "0", "-1"}).Texts(), (std::vector<std::string>{"d", "b"}));
  EXPECT_EQ(raw.Do({"EXISTS", claim.key()}).integer, 0);
  EXPECT_EQ(raw.Do({"EXISTS", registry_}).integer, 0);
}

TEST_F(ClaimsTest, FinishOntoAKeptKeyThatIsNoListFailsAndKeepsTheClaim) {
  Push({"a", "b"});
  Claim claim = MustClaim("c", 10, 5000);
  const std::string kept = Key("kept");
  RawRedis raw(address_);
  raw.Do({"SET", kept, "not a list"});
  EXPECT_TRUE(claim.Finish(kept, {0}));
  EXPECT_EQ(raw.Do({"LRANGE", claim.key(), "0", "-1"}).Texts(), claim.entries());
  EXPECT_EQ(raw.Do({"ZSCORE", registry_, claim.key()}).str, "5000");
  EXPECT_FALSE(client_.Ping()) << "the connection watches nothing more";
}

// Two finishes of one claim interleaved: the second starts after the first has watched the claim
// and is done before the first's transaction reaches the server.
TEST_F(ClaimsTest, FinishRacedByAnotherFinishKeepsEachEntryOnce) {
  Push({"a", "b", "c"});
  Claim claim = MustClaim("c", 10, 5000);
  const std::string kept = Key("kept");
  testsupport::ReplyCutRelay relay(address_);
  Options through;
  through.address = relay.address();
  RedisClient first(through);
  // The same claim as a run that took it over sees it: asked for again under its key.
  auto again = Claim::Take(first, Terms(10, 1 << 20, 0, 5000), list_, claim.key(), 0);
  ASSERT_TRUE(std::holds_alternative<Claim>(again));
  Claim& other = std::get<Claim>(again);
  ASSERT_EQ(other.entries(), claim.entries());
  relay.HoldOnce("MULTI");
  std::optional<Error> first_failed;
  std::thread finishing([&] { first_failed = other.Finish(kept, {0, 2}); });
  EXPECT_TRUE(relay.WaitHeld(std::chrono::seconds(5)));
  EXPECT_FALSE(claim.Finish(kept, {0, 2}));
  relay.Pass();
  finishing.join();
  EXPECT_FALSE(first_failed) << first_failed->message;
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"LRANGE", kept, "0", "-1"}).Texts(), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(raw.Do({"EXISTS", claim.key()}).integer, 0);
  EXPECT_EQ(raw.Do({"EXISTS", registry_}).integer, 0);
}

// The calls of `command` ("lmove") a server has answered since its counts were reset.
int64_t Calls(RawRedis& raw, const std::string& command) {
  const std::string stats = raw.Do({"INFO", "commandstats"}).str;
  const std::string field = "cmdstat_" + command + ":calls=";
  const size_t at = stats.find(field);
  return at == std::string::npos ? 0 : std::stoll(stats.substr(at + field.size()));
}

// Every window keeps to the budget, the first included: entries of even size are claimed with
// one move each and none is moved back, whether one or a thousand fit. A Redis of the test's
// own, so that the counts are the test's alone.
TEST(ClaimWindows, EvenEntriesAreClaimedWithOneMoveEachUpToTheBudget) {
  struct Case {
    const char* name;
    size_t bytes;      // of each entry
    int entries;       // in the list
    int64_t budget;    // of each claim
    size_t per_claim;  // entries in each full claim
  };
  const Case cases[] = {
      {"2 MiB entries, 1 MiB budget", size_t{2} << 20, 20, 1 << 20, 1},
      {"300 KB entries, 1 MiB budget", 300000, 10, 1 << 20, 3},
      {"1 KB entries, 1 MiB budget", 1000, 3000, 1 << 20, 1000},
  };
  OwnRedis own;
  ASSERT_TRUE(own.server.running());
  auto& [server, client, raw] = own;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < c.entries; ++i) {
      std::string entry = std::to_string(i) + ":";
      entry.resize(c.bytes, 'x');
      raw.Do({"LPUSH", "list", entry});
    }
    raw.Do({"CONFIG", "RESETSTAT"});
    int claimed = 0;
    for (int n = 0;; ++n) {
      const std::string key = "claim" + std::to_string(n);
      ClaimTerms terms;
      terms.registry = "registry";
      terms.max_bytes = c.budget;
      auto got = Claim::Take(client, terms, "list", key, 0);
      ASSERT_TRUE(std::holds_alternative<Claim>(got));
      const Claim& claim = std::get<Claim>(got);
      if (claim.entries().empty()) {
        break;
      }
      EXPECT_EQ(claim.entries().size(),
                std::min(c.per_claim, static_cast<size_t>(c.entries - claimed)));
      for (const std::string& entry : claim.entries()) {
        EXPECT_EQ(entry.substr(0, entry.find(':')), std::to_string(claimed++));
      }
      raw.Do({"DEL", key});
      if (!claim.more()) {
        break;
      }
    }
    EXPECT_EQ(claimed, c.entries);
    // At most one more, that finds the list drained: an entry moved back would cost two.
    EXPECT_LE(Calls(raw, "lmove"), c.entries + 1);
    raw.Do({"DEL", "registry"});
  }
}

// The command names in a server's slow log, newest first.
std::vector<std::string> SlowCommands(const std::string& address) {
  const Endpoint at = ParseAddress(address);
  redisContext* ctx = redisConnect(at.host.c_str(), at.port);
  std::vector<std::string> names;
  auto* log = ctx != nullptr && ctx->err == 0
                  ? static_cast<redisReply*>(redisCommand(ctx, "SLOWLOG GET 100"))
                  : nullptr;
  for (size_t i = 0; log != nullptr && log->type == REDIS_REPLY_ARRAY && i < log->elements; ++i) {
    const redisReply* entry = log->element[i];
    if (entry->type == REDIS_REPLY_ARRAY && entry->elements >= 4 &&
        entry->element[3]->type == REDIS_REPLY_ARRAY && entry->element[3]->elements > 0) {
      const redisReply* name = entry->element[3]->element[0];
      names.emplace_back(name->str, name->len);
    }
  }
  if (log != nullptr) {
    freeReplyObject(log);
  }
  if (ctx != nullptr) {
    redisFree(ctx);
  }
  return names;
}

// Large refused events, each claimed alone and kept: kept byte for byte, and no entry goes
// through a script. Redis copies a value it puts into a list (about
// a millisecond per megabyte here, more on a busy machine), so the push onto the kept list may
// itself reach 10 ms for an event over MongoDB's document limit, as the push that saved it did;
// nothing else of the finish may. A Redis of the test's own, so no other test's calls are in its
// slow log.
TEST(ClaimFinish, LargeKeptEntriesAreKeptWholeWithoutASlowCall) {
  OwnRedis own;
  ASSERT_TRUE(own.server.running());
  auto& [server, client, raw] = own;
  for (const size_t bytes : {size_t{5} << 20, size_t{17} << 20}) {
    SCOPED_TRACE(bytes);
    std::string entry(bytes, '\0');
    for (size_t i = 0; i < entry.size(); ++i) {
      entry[i] = static_cast<char>((i * 7) % 251);  // NUL and line breaks included
    }
    raw.Do({"LPUSH", "list", entry});
    auto got = Claim::Take(client, ClaimTerms{"registry"}, "list", "claim", 0);
    ASSERT_TRUE(std::holds_alternative<Claim>(got));
    Claim& claim = std::get<Claim>(got);
    ASSERT_EQ(claim.entries().size(), 1u);
    raw.Do({"CONFIG", "SET", "slowlog-log-slower-than", "10000"});
    raw.Do({"SLOWLOG", "RESET"});

    ASSERT_FALSE(claim.Finish("kept", {0}));

    for (const std::string& slow : SlowCommands(server.address())) {
      EXPECT_EQ(slow, "LPUSH") << "took 10 ms or more";
    }
    const Reply kept = raw.Do({"LRANGE", "kept", "0", "-1"});
    ASSERT_EQ(kept.elements.size(), 1u);
    EXPECT_TRUE(kept.elements[0].str == entry);
    EXPECT_EQ(raw.Do({"EXISTS", "claim"}).integer, 0);
    EXPECT_EQ(raw.Do({"EXISTS", "registry"}).integer, 0);
    raw.Do({"DEL", "kept"});
  }
}

}  // namespace
}  // namespace redisClient
