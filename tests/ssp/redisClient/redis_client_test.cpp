/*
 * Tests RedisClient's commands against a Redis server shared across tests: list pushes and bounded
 * range reads, JSON values stored under keys with expiry, decode and encode errors, and a client
 * with no pool. The fixture points a fresh client at the shared server before each test. Every key
 * goes through Key, which prefixes the test's name and process id and records the key so TearDown
 * deletes it.
 */
#include "ssp/redisClient/redis_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace redisClient {
namespace {

using namespace std::chrono_literals;
using testsupport::RawRedis;

// A record whose json_fields maps Name to "name" and Count to "count", used to round-trip JSON
// through SetKey and GetKey.
struct Sample {
  std::string Name;
  int64_t Count = 0;
  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field<&Sample::Name>("name"), field<&Sample::Count>("count"));
  }
};

class RedisClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    address_ = testsupport::SharedRedisAddress();
    Options o;
    o.address = address_;
    // Replace gives the fixture's default-constructed client a pool for the shared server before
    // each test.
    client_.Replace(o);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ =
        std::string("redis_client_test:") + info->name() + ":" + std::to_string(getpid()) + ":";
  }

  void TearDown() override {
    // Deletes every key handed out by Key, including those of a test that failed midway.
    RawRedis raw(address_);
    for (const std::string& key : used_) {
      raw.Do({"DEL", key});
    }
  }

  // A key of this test alone (the server may be shared); deleted after the test.
  std::string Key(const std::string& name) {
    used_.insert(prefix_ + name);
    return prefix_ + name;
  }

  std::string address_;
  std::string prefix_;
  std::set<std::string> used_;
  RedisClient client_;
};

TEST_F(RedisClientTest, NewEntriesGoToTheHead) {
  const std::string list = Key("list");
  ASSERT_FALSE(client_.RPush(list, std::string("A"), 500));
  ASSERT_FALSE(client_.RPush(list, std::string("B"), 500));
  // Entries read back newest first. The second argument is the last index read, so 0 returns one
  // entry.
  EXPECT_EQ(client_.LRange(list, 20000), (std::vector<std::string>{"\"B\"", "\"A\""}));
  EXPECT_EQ(client_.LRange(list, 0), (std::vector<std::string>{"\"B\""}));
  // A key never written reads as an empty list.
  EXPECT_TRUE(client_.LRange(Key("never-written"), 20000).empty());
  client_.Del(list);
  EXPECT_TRUE(client_.LRange(list, 20000).empty());
}

TEST_F(RedisClientTest, LRangeStopsAfterEndLimitationPlusOne) {
  const std::string list = Key("big");
  // Filled in one command: the point here is the read, not 25,000 pushes.
  std::vector<std::string> values;
  for (int i = 0; i < 25000; ++i) {
    values.push_back(std::to_string(i));
  }
  // All 25,000 values go in one RPUSH on a directly dialled Connection, so they are stored
  // unquoted and in order.
  std::vector<std::string_view> argv{"RPUSH", list};
  argv.insert(argv.end(), values.begin(), values.end());
  auto dialled = Connection::Dial(ParseAddress(address_), 5s, 5s);
  ASSERT_TRUE(std::holds_alternative<Connection>(dialled));
  ASSERT_FALSE(ErrorOf(std::get<Connection>(dialled).Command(argv)));

  const std::vector<std::string> got = client_.LRange(list, 20000);
  // Indexes 0 through 20000 inclusive make 20001 entries.
  ASSERT_EQ(got.size(), 20001u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "20000");
}

TEST_F(RedisClientTest, SetKeyThenGetKeyRoundTrips) {
  ASSERT_FALSE(client_.SetKey(Key("rec"), Sample{"vast", 3}, 60s));
  Sample back;
  ASSERT_FALSE(client_.GetKey(Key("rec"), back));
  EXPECT_EQ(back.Name, "vast");
  EXPECT_EQ(back.Count, 3);
}

TEST_F(RedisClientTest, MissingKeyIsRedisNilAndLeavesDestination) {
  Sample dest{"kept", 7};
  auto err = client_.GetKey(Key("missing"), dest);
  ASSERT_TRUE(err);
  // A missing key gives a Nil error, and the destination keeps its values.
  EXPECT_EQ(err->message, "redis: nil");
  EXPECT_EQ(err->kind, Error::Kind::Nil);
  EXPECT_EQ(dest.Name, "kept");
  EXPECT_EQ(dest.Count, 7);
}

TEST_F(RedisClientTest, StoredTextThatDoesNotDecodeIsAnError) {
  RawRedis raw(address_);
  raw.Do({"SET", Key("bad"), "not json"});
  raw.Do({"SET", Key("wrong-kind"), R"({"name":"x","count":"many"})"});
  Sample dest;
  auto err = client_.GetKey(Key("bad"), dest);
  ASSERT_TRUE(err);
  // Text that is not JSON, and a count given as text, both give Decode errors.
  EXPECT_EQ(err->kind, Error::Kind::Decode);
  err = client_.GetKey(Key("wrong-kind"), dest);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, Error::Kind::Decode);
  EXPECT_EQ(dest.Name, "x");  // the members that fit are still filled
}

TEST_F(RedisClientTest, HtmlCharactersAreEscapedInStoredJson) {
  ASSERT_FALSE(client_.SetKey(Key("html"), std::string("<VAST a&b>"), 0ns));
  ASSERT_FALSE(client_.RPush(Key("html-list"), std::string("<x>"), 500));
  RawRedis raw(address_);
  EXPECT_EQ(raw.Do({"GET", Key("html")}).str, R"("\u003cVAST a\u0026b\u003e")");
  EXPECT_EQ(client_.LRange(Key("html-list"), 0), (std::vector<std::string>{R"("\u003cx\u003e")"}));
}

struct ExpiryCase {
  std::chrono::nanoseconds expiration;
  // -1 is what PTTL reports for a key with no expiry.
  int64_t min_pttl;  // -1: no expiry
  int64_t max_pttl;
};

TEST_F(RedisClientTest, ExpiryLandsOnTheKey) {
  const ExpiryCase cases[] = {
      {60s, 58000, 60000}, {1500ms, 1, 1500}, {2500ms, 1, 2500}, {999ms, 1, 999},
      {0ns, -1, -1},       {-5s, -1, -1},     {1s, 1, 1000},
  };
  RawRedis raw(address_);
  for (const ExpiryCase& c : cases) {
    const std::string key = Key("ttl");
    raw.Do({"DEL", key});
    ASSERT_FALSE(client_.SetKey(key, 1.0, c.expiration));
    const int64_t pttl = raw.Do({"PTTL", key}).integer;
    EXPECT_GE(pttl, c.min_pttl) << c.expiration.count();
    EXPECT_LE(pttl, c.max_pttl) << c.expiration.count();
  }
}

TEST_F(RedisClientTest, SetKeyArrayIsSetKeyAndGetKeyArrayDoesNothing) {
  ASSERT_FALSE(client_.SetKeyArray(Key("arr"), std::string("v"), 10s));
  std::string dest = "unchanged";
  // GetKeyArray reports success but leaves the destination unchanged. GetKey then reads what
  // SetKeyArray stored.
  EXPECT_FALSE(client_.GetKeyArray(Key("arr"), dest));
  EXPECT_EQ(dest, "unchanged");
  ASSERT_FALSE(client_.GetKey(Key("arr"), dest));
  EXPECT_EQ(dest, "v");
}

TEST_F(RedisClientTest, ValueThatCannotBeEncodedIsNotSent) {
  // Infinity and NaN cannot be written as JSON, so the call fails with an Encode error and nothing
  // reaches the list.
  auto err = client_.RPush(Key("nan"), std::numeric_limits<double>::infinity(), 500);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, Error::Kind::Encode);
  EXPECT_TRUE(client_.LRange(Key("nan"), 10).empty());
  EXPECT_TRUE(client_.SetKey(Key("nan"), std::nan(""), 0ns));
}

TEST_F(RedisClientTest, ClientWithoutPoolFailsCleanly) {
  // A default-constructed client has no pool, so each call returns an error or an empty list
  // instead of crashing.
  RedisClient empty;
  EXPECT_TRUE(empty.Ping());
  EXPECT_TRUE(empty.RPush(Key("x"), 1.0, 500));
  EXPECT_TRUE(empty.LRange(Key("x"), 10).empty());
}

}  // namespace
}  // namespace redisClient
