// The event copy's moves against the suite's Redis and MongoDB servers.
#include "ssp/mongoClient/event_moves.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <numeric>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"
#include "ssp/redisClient/claim.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/event_store_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/reply_cut_relay.h"

namespace mongoClient {
namespace {

using testenv::StoredDocuments;

using testsupport::Lines;

// An event as the savers buffer it, recorded at `datetime`.
std::string Event(int n, const std::string& datetime) {
  return R"({"n":)" + std::to_string(n) + R"(,"datetime":")" + datetime + R"("})";
}

class EventMovesTest : public testenv::EventStoreTest {
 protected:
  // The five-minute suffix the copy hands the moves, and the collection suffix, at the clock.
  std::string ListSuffix() const { return FiveMinuteSuffix(LocalTime(Now())); }
  std::string Quarter() const { return QuarterHourSuffix(LocalTime(Now())); }

  // The n of every stored document of `collection`, sorted.
  std::vector<int> StoredNumbers(const std::string& collection) {
    std::vector<int> out;
    for (const Document& d : StoredDocuments(collection)) {
      out.push_back(static_cast<int>(d.Float("n")));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) {
      out.push_back(i);
    }
    return out;
  }

  static int64_t Exists(const std::string& key) {
    std::vector<std::string> found =
        std::get<std::vector<std::string>>(redisClient::Shared().Keys(key));
    return static_cast<int64_t>(found.size());
  }
};

TEST_F(EventMovesTest, DrainsTheWholeListIntoTheQuarterOfEachEventsOwnTime) {
  At(LocalAt(2041, 3, 7, 9, 47, 0));
  const std::string list = "mongo_request" + ListSuffix();
  Fresh(
      "ssp_zurequest_2041379"
      "30");
  Fresh(
      "ssp_zurequest_2041379"
      "45");
  std::vector<std::string> entries;
  for (int i = 0; i < 2500; ++i) {
    // Collections follow the quarter-hour rule of the event's own minute: 46 gives 45, 45 gives 30.
    entries.push_back(Event(i, i < 100 ? "2041-03-07 09:46:00" : "2041-03-07 09:45:59"));
  }
  redis_.Push(list, entries);

  std::string printed;
  {
    testsupport::LogCapture out(logger::Stdout);
    MongoRequestMove(ListSuffix());
    printed = out.Text();
  }

  EXPECT_EQ(StoredNumbers("ssp_zurequest_2041379"
                          "45"),
            Range(0, 100));
  EXPECT_EQ(StoredNumbers("ssp_zurequest_2041379"
                          "30"),
            Range(100, 2500));
  EXPECT_EQ(Exists(list), 0);
  EXPECT_EQ(Exists(ClaimRegistry("mongo_request")), 0);
  // Batches of a thousand, oldest first: each shows its entries, the list and the outcome.
  const std::vector<std::string> lines = Lines(printed);
  ASSERT_EQ(lines.size(), 10u) << printed;
  EXPECT_EQ(lines[0], "Mongo COnnect");
  EXPECT_EQ(lines[1].substr(0, 10), R"([{"n":0,"d)");
  EXPECT_EQ(lines[2], list);
  EXPECT_EQ(lines[3], "<nil>");
  EXPECT_EQ(lines[7].substr(0, 13), R"([{"n":2000,"d)");
}

TEST_F(EventMovesTest, RunningAgainStoresNothingTwiceAndEarlierBucketsAreDrainedToo) {
  At(LocalAt(2041, 4, 2, 13, 3, 0));
  Fresh("ssp_zuresponse_2041421215");
  Fresh("ssp_zuresponse_2041421315");
  // Minute 15 and minute 0 of 12:00 to 12:59 name the same list; each event goes by its own time.
  redis_.Push(
      "mongo_response20414212"
      "0",
      {Event(1, "2041-04-02 12:20:00")});
  redis_.Push(
      "mongo_response20414213"
      "0",
      {Event(2, "2041-04-02 13:20:00")});
  MongoResponseMove(ListSuffix());
  MongoResponseMove(ListSuffix());
  EXPECT_EQ(StoredNumbers("ssp_zuresponse_2041421215"), (std::vector<int>{1}));
  EXPECT_EQ(StoredNumbers("ssp_zuresponse_2041421315"), (std::vector<int>{2}));
  EXPECT_EQ(Exists("mongo_response2041421*"), 0);
}

TEST_F(EventMovesTest, EntryThatIsNotJsonIsKeptAsideAndTheRestIsStored) {
  At(LocalAt(2041, 5, 9, 22, 12, 0));
  const std::string list = "mongo_win" + ListSuffix();
  const std::string collection = "ssp_zuwinnotice_" + Quarter();
  Fresh(collection);
  redis_.Touch(RefusedList("mongo_win"));
  // Without a date-time an event goes to the quarter of the copy.
  redis_.Push(list, {R"({"n":1})", "garbage{", R"({"n":2})"});

  std::string printed;
  {
    testsupport::LogCapture out(logger::Stdout);
    MongoWinMove(ListSuffix());
    printed = out.Text();
  }
  EXPECT_EQ(StoredNumbers(collection), (std::vector<int>{1, 2}));
  EXPECT_EQ(printed, "Mongo COnnect\n1 entries of " + list +
                         " are not JSON documents: kept in mongo_refused:mongo_win\n<nil>\n");
  EXPECT_EQ(Exists(list), 0);
  testsupport::RawRedis raw(testsupport::SharedRedisAddress(), testenv::kRedisDb);
  EXPECT_EQ(raw.Do({"LRANGE", RefusedList("mongo_win"), "0", "-1"}).Texts(),
            (std::vector<std::string>{"garbage{"}));
}

TEST_F(EventMovesTest, MongoDownLeavesTheListsAsTheyAre) {
  At(LocalAt(2041, 7, 1, 8, 21, 0));
  MongoOptions down = testenv::SuiteMongo(std::chrono::seconds(1));
  down.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  SetMongoOptions(down);
  const std::string list = "mongo_request" + ListSuffix();
  redis_.Push(list, {Event(1, "2041-07-01 08:21:00")});

  testsupport::LogCapture out(logger::Stdout);
  testsupport::LogCapture log(logger::Log);
  MongoRequestMove(ListSuffix());

  EXPECT_EQ(out.Text(), "Mongo COnnect\n");
  EXPECT_NE(log.Text().find(": Error in connecting to MongoDB!  "), std::string::npos)
      << log.Text();
  EXPECT_EQ(Exists(list), 1);
  EXPECT_EQ(Exists(ClaimRegistry("mongo_request")), 0);
}

TEST_F(EventMovesTest, ClaimOfARunThatDiedIsTakenOverWithoutDuplicates) {
  At(LocalAt(2041, 8, 3, 10, 7, 0));
  const std::string list = "mongo_request" + ListSuffix();
  const std::string collection = "ssp_zurequest_" + Quarter();
  Fresh(collection);
  std::vector<std::string> entries;
  for (int i = 0; i < 10; ++i) {
    entries.push_back(Event(i, "2041-08-03 10:06:00"));
  }
  redis_.Push(list, entries);
  // A run claims the entries, stores the first six and dies before it removes its claim.
  const std::string registry = ClaimRegistry("mongo_request");
  const std::string claim_key = "mongo_claim:" + list + ":died";
  redis_.Touch(claim_key);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(Now().time_since_epoch()).count();
  redisClient::ClaimTerms terms;
  terms.registry = registry;
  terms.max_bytes = 1 << 23;
  auto claimed = redisClient::Claim::Take(redisClient::Shared(), terms, list, claim_key, now);
  ASSERT_EQ(std::get<redisClient::Claim>(claimed).entries().size(), 10u);
  {
    MongoHandle handle = MongoCollection(collection);
    ASSERT_TRUE(handle.ok());
    std::vector<Bson> docs;
    for (int i = 0; i < 6; ++i) {
      Bson d;
      BSON_APPEND_UTF8(d.get(), "_id", (claim_key + "#" + std::to_string(i)).c_str());
      BSON_APPEND_DOUBLE(d.get(), "n", i);
      docs.push_back(std::move(d));
    }
    ASSERT_FALSE(handle.collection.InsertOnce(docs).error);
  }

  // While the lease runs, the claim is its owner's: a copy leaves it alone.
  MongoRequestMove(ListSuffix());
  EXPECT_EQ(StoredNumbers(collection), Range(0, 6));
  // Once it has run out, the next copy stores the rest, each entry once.
  At(LocalAt(2041, 8, 3, 10, 17, 1));
  MongoRequestMove(ListSuffix());
  EXPECT_EQ(StoredNumbers(collection), Range(0, 10));
  EXPECT_EQ(Exists(claim_key), 0);
  EXPECT_EQ(Exists(registry), 0);
}

TEST_F(EventMovesTest, ClaimWhoseReplyIsCutLosesNothingAndStoresNothingTwice) {
  // The markers pick the claim's own commands: the script that registers it, and the moves.
  for (const char* marker : {"LLEN', KEYS[2]", "LMOVE"}) {
    SCOPED_TRACE(marker);
    At(LocalAt(2042, 1, 5, 9, 32, 0));
    const std::string older = "mongo_request20421590";  // an earlier bucket of the hour
    const std::string collection = "ssp_zurequest_" + Quarter();
    Fresh(collection);
    std::vector<std::string> entries;
    for (int i = 0; i < 2000; ++i) {
      entries.push_back(Event(i, "2042-01-05 09:31:00"));
    }
    redis_.Push(older, entries);
    testsupport::ReplyCutRelay relay(testsupport::SharedRedisAddress());
    redisClient::Options through;
    through.address = relay.address();
    through.db = testenv::kRedisDb;
    redisClient::Initialize(through);
    relay.CutOnce(marker, 5);

    {
      testsupport::LogCapture quiet(logger::Log);
      MongoRequestMove(ListSuffix());
    }
    EXPECT_TRUE(relay.cut());
    // The claim the cut left behind is taken over once its lease is over.
    At(LocalAt(2042, 1, 5, 9, 43, 0));
    MongoRequestMove(ListSuffix());
    EXPECT_EQ(StoredNumbers(collection), Range(0, 2000));
    EXPECT_EQ(Exists(older), 0);
    EXPECT_EQ(Exists(ClaimRegistry("mongo_request")), 0);
    EXPECT_EQ(Exists("mongo_claim:*"), 0);
  }
}

TEST_F(EventMovesTest, OverlappingCopiesStoreEachEntryOnce) {
  At(LocalAt(2041, 9, 4, 11, 52, 0));
  const std::string list = "mongo_win" + ListSuffix();
  const std::string collection = "ssp_zuwinnotice_" + Quarter();
  Fresh(collection);
  std::vector<std::string> entries;
  for (int i = 0; i < 6000; ++i) {
    entries.push_back(Event(i, "2041-09-04 11:51:00"));
  }
  redis_.Push(list, entries);
  std::vector<std::thread> copies;
  for (int i = 0; i < 3; ++i) {
    copies.emplace_back([&] { MongoWinMove(ListSuffix()); });
  }
  for (std::thread& t : copies) {
    t.join();
  }
  EXPECT_EQ(StoredNumbers(collection), Range(0, 6000));
  EXPECT_EQ(Exists(list), 0);
}

TEST_F(EventMovesTest, RefusedEventsAreKeptUnchangedAndNeverHoldTheOthersUp) {
  At(LocalAt(2041, 10, 6, 14, 22, 0));
  const std::string list = "mongo_win" + ListSuffix();
  const std::string collection = "ssp_zuwinnotice_" + Quarter();
  const std::string kept = RefusedList("mongo_win");
  Fresh(collection);
  redis_.Touch(kept);
  const std::string when = "2041-10-06 14:22:00";
  // Nested deeper than any server stores, arrays inside arrays (FerretDB takes none), and a
  // document over MongoDB's 16 MB limit, among events that store well.
  std::string nest;
  for (int i = 0; i < 1500; ++i) {
    nest += R"({"a":)";
  }
  nest += "1" + std::string(1500, '}');
  const std::string deep =
      R"({"n":100,"data":{"device":{"geo":{"ext":)" + nest + R"(}}},"datetime":")" + when + R"("})";
  const std::string arrays =
      R"({"n":101,"data":{"ext":{"m":[[1,2],[3,[4]]]}},"datetime":")" + when + R"("})";
  const std::string huge =
      R"({"n":102,"pad":")" + std::string(17 << 20, 'x') + R"(","datetime":")" + when + R"("})";
  std::vector<std::string> entries;
  for (int i = 0; i < 30; ++i) {
    entries.push_back(Event(i, when));
    if (i == 3) {
      entries.push_back(deep);
    } else if (i == 17) {
      entries.push_back(arrays);
    } else if (i == 25) {
      entries.push_back(huge);
    }
  }
  redis_.Push(list, entries);

  std::string logged;
  {
    testsupport::LogCapture log(logger::Log);
    MongoWinMove(ListSuffix());
    logged = log.Text();
  }
  EXPECT_EQ(StoredNumbers(collection), Range(0, 30));
  EXPECT_EQ(Exists(list), 0);
  EXPECT_EQ(Exists(ClaimRegistry("mongo_win")), 0);
  // Kept as they were buffered, newest first.
  testsupport::RawRedis raw(testsupport::SharedRedisAddress(), testenv::kRedisDb);
  const std::vector<std::string> refused = raw.Do({"LRANGE", kept, "0", "-1"}).Texts();
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0].size(), huge.size());
  EXPECT_TRUE(refused[0] == huge);
  EXPECT_EQ(refused[1], arrays);
  EXPECT_EQ(refused[2], deep);
  // One short line per refused event.
  const std::vector<std::string> lines = Lines(logged);
  ASSERT_EQ(lines.size(), 3u) << logged.substr(0, 2000);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("Error : event of " + list + " refused by MongoDB, kept in " + kept + ": "),
              std::string::npos)
        << line.substr(0, 500);
    EXPECT_LT(line.size(), 500u);
  }

  // The next run goes on with new events and leaves the kept ones alone.
  redis_.Push(list, {Event(30, when), Event(31, when)});
  MongoWinMove(ListSuffix());
  EXPECT_EQ(StoredNumbers(collection), Range(0, 32));
  EXPECT_EQ(raw.Do({"LLEN", kept}).integer, 3);
}

TEST_F(EventMovesTest, AnsweredKeysNoCollectionTakesCostOneCopyNothingMore) {
  // DSP answers stored as their response events' data; two hold a key with '.' and one
  // starting with '$', in the first and the third claim of a thousand.
  At(LocalAt(2041, 5, 9, 10, 7, 0));
  const std::string list = "mongo_response" + ListSuffix();
  const std::string collection = "ssp_zuresponse_" + Quarter();
  const std::string kept = RefusedList("mongo_response");
  Fresh(collection);
  redis_.Touch(list);
  redis_.Touch(kept);
  const std::map<int, std::string> hostile = {{10, R"({"id":"r10","ext":{"a.b":1}})"},
                                              {2500, R"({"id":"r2500","ext":{"$x":1}})"}};
  for (int i = 0; i < 3000; ++i) {
    const auto odd = hostile.find(i);
    const std::string answer =
        odd != hostile.end() ? odd->second : R"({"id":"r)" + std::to_string(i) + R"("})";
    ASSERT_TRUE(MongoSaveResponse("resp" + std::to_string(i), "req", answer, 7, "2.5"));
  }

  std::vector<std::string> lines;
  {
    testsupport::LogCapture log(logger::Log);
    MongoResponseMove(ListSuffix());
    lines = Lines(log.Text());
  }
  EXPECT_EQ(Exists(list), 0);
  EXPECT_EQ(Exists(ClaimRegistry("mongo_response")), 0);
  // Every other event stored once; the two kept aside, or stored by a server that takes them.
  std::multiset<std::string> stored;
  for (const Document& d : StoredDocuments(collection)) {
    stored.insert(d.Text("responseId"));
  }
  testsupport::RawRedis raw(testsupport::SharedRedisAddress(), testenv::kRedisDb);
  const int64_t aside = raw.Do({"LLEN", kept}).integer;
  EXPECT_LE(aside, 2);
  EXPECT_EQ(static_cast<int64_t>(stored.size()) + aside, 3000);
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), stored.size());
  for (int i = 0; i < 3000; ++i) {
    if (hostile.count(i) == 0) {
      EXPECT_EQ(stored.count("resp" + std::to_string(i)), 1u) << i;
    }
  }
  ASSERT_EQ(static_cast<int64_t>(lines.size()), aside);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("Error : event of " + list + " refused by MongoDB, kept in " + kept +
                        ": invalid key"),
              std::string::npos)
        << line;
  }
}

// Redis of the test's own, so that its command counts are the copy's alone.
TEST(EventCopyClaimWindows, EntriesOverTheByteBudgetAreStoredWithOneMoveEach) {
  testsupport::RedisServer redis;
  ASSERT_TRUE(redis.running());
  redisClient::Options options;
  options.address = redis.address();
  redisClient::Initialize(options);
  SetMongoOptions(testenv::SuiteMongo());
  SetClock([] { return LocalAt(2041, 11, 8, 17, 12, 0); });
  const std::string list = "mongo_response" + FiveMinuteSuffix(LocalTime(Now()));
  const std::string collection = "ssp_zuresponse_" + QuarterHourSuffix(LocalTime(Now()));
  testenv::Drop(collection);
  testsupport::RawRedis raw(redis.address());
  const std::string pad(2 << 20, 'p');
  ASSERT_EQ(settings::Get().event_claim_bytes, 1 << 20);
  for (int i = 0; i < 20; ++i) {
    raw.Do({"LPUSH", list,
            R"({"n":)" + std::to_string(i) + R"(,"pad":")" + pad +
                R"(","datetime":"2041-11-08 17:12:00"})"});
  }
  raw.Do({"CONFIG", "RESETSTAT"});

  MongoResponseMove(FiveMinuteSuffix(LocalTime(Now())));

  int64_t moves = 0;
  const std::string stats = raw.Do({"INFO", "commandstats"}).str;
  const size_t at = stats.find("cmdstat_lmove:calls=");
  if (at != std::string::npos) {
    moves = std::stoll(stats.substr(at + std::strlen("cmdstat_lmove:calls=")));
  }
  EXPECT_LE(moves, 2 * 20);
  std::vector<int> numbers;
  for (const Document& d : StoredDocuments(collection)) {
    numbers.push_back(static_cast<int>(d.Float("n")));
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> all(20);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(numbers, all);
  EXPECT_EQ(raw.Do({"DBSIZE"}).integer, 0);
  testenv::Drop(collection);
  SetClock(nullptr);
  SetMongoOptions(std::nullopt);
}

TEST_F(EventMovesTest, EachClaimsLeaseCountsFromWhenItIsMade) {
  // A clock that moves on 1,000 s, beyond the 600 s lease, at every reading: a lease counted
  // from the copy's start would be over before the copy's later claims are stored.
  const TimePoint start = LocalAt(2041, 12, 9, 8, 12, 0);
  auto readings = std::make_shared<std::atomic<int64_t>>(0);
  // The process's clock stands still: the copy reads the clock it is given.
  At(start);
  const int64_t start_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
  const std::string list = "mongo_win" + FiveMinuteSuffix(LocalTime(start));
  const std::string collection = "ssp_zuwinnotice_" + QuarterHourSuffix(LocalTime(start));
  Fresh(collection);
  std::vector<std::string> entries;
  for (int i = 0; i < 3000; ++i) {
    entries.push_back(Event(i, "2041-12-09 08:12:00"));
  }
  redis_.Push(list, entries);

  // Each claim's lease end as the registry shows it while the claim is being stored.
  std::map<std::string, int64_t> leases;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    testsupport::RawRedis raw(testsupport::SharedRedisAddress(), testenv::kRedisDb);
    while (!done.load()) {
      const auto seen =
          raw.Do({"ZRANGE", ClaimRegistry("mongo_win"), "0", "-1", "WITHSCORES"}).Texts();
      for (size_t i = 0; i + 1 < seen.size(); i += 2) {
        leases[seen[i]] = std::stoll(seen[i + 1]);
      }
    }
  });
  MongoWinMove(FiveMinuteSuffix(LocalTime(start)), [readings, start] {
    return start + std::chrono::seconds(1000 * readings->fetch_add(1));
  });
  done = true;
  watcher.join();

  EXPECT_EQ(StoredNumbers(collection), Range(0, 3000));
  ASSERT_GE(leases.size(), 2u);
  std::set<int64_t> ends;
  for (const auto& [key, end] : leases) {
    EXPECT_GT(end, start_seconds + 600) << key;
    ends.insert(end);
  }
  EXPECT_EQ(ends.size(), leases.size());
}

// Redis of the test's own, filled with a million other keys: the copy's calls stay short, for
// small entries and for entries of 60 KB alike.
TEST(EventCopyRedisStall, CopyAmongAMillionKeysLeavesTheSlowLogEmpty) {
  struct Case {
    const char* name;
    int entries;  // of the current list; the older list holds one more
    size_t pad;
  };
  const Case cases[] = {{"small", 2000, 0}, {"60 KB", 1000, 60000}};
  testsupport::RedisServer redis("--enable-debug-command yes");
  ASSERT_TRUE(redis.running());
  redisClient::Options options;
  options.address = redis.address();
  redisClient::Initialize(options);
  SetMongoOptions(testenv::SuiteMongo());
  SetClock([] { return LocalAt(2041, 11, 8, 16, 41, 0); });
  const std::string suffix = FiveMinuteSuffix(LocalTime(Now()));
  const std::string collection = "ssp_zurequest_" + QuarterHourSuffix(LocalTime(Now()));
  testsupport::RawRedis raw(redis.address());
  raw.Do({"DEBUG", "POPULATE", "1000000"});
  ASSERT_EQ(raw.Do({"DBSIZE"}).integer, 1000000);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Drop(collection);
    const std::string pad(c.pad, 'p');
    const auto event = [&](int n) {
      return R"({"n":)" + std::to_string(n) + R"(,"pad":")" + pad +
             R"(","datetime":"2041-11-08 16:41:00"})";
    };
    for (int i = 0; i < c.entries; ++i) {
      raw.Do({"LPUSH", "mongo_request" + suffix, event(i)});
    }
    raw.Do({"LPUSH", "mongo_request20411181630", event(c.entries)});
    raw.Do({"CONFIG", "SET", "slowlog-log-slower-than", "10000"});
    raw.Do({"SLOWLOG", "RESET"});

    {
      testsupport::LogCapture quiet(logger::Stdout);
      MongoRequestMove(suffix);
    }

    const redisClient::Reply slow = raw.Do({"SLOWLOG", "GET", "5"});
    EXPECT_EQ(raw.Do({"SLOWLOG", "LEN"}).integer, 0)
        << (slow.elements.empty() || slow.elements.front().elements.size() < 4
                ? ""
                : slow.elements.front().elements[3].Texts().front());
    EXPECT_EQ(StoredDocuments(collection).size(), static_cast<size_t>(c.entries + 1));
    EXPECT_EQ(raw.Do({"DBSIZE"}).integer, 1000000);
  }
  testenv::Drop(collection);
  SetClock(nullptr);
  SetMongoOptions(std::nullopt);
}

TEST_F(EventMovesTest, QuarterOfDateTimeReadsTheTextsOwnFields) {
  EXPECT_EQ(QuarterOfDateTime("2026-03-07 09:07:42"), "20263790");
  EXPECT_EQ(QuarterOfDateTime("2026-11-01 01:46:00"),
            "202611114"
            "5");
  EXPECT_EQ(QuarterOfDateTime(""), std::nullopt);
  EXPECT_EQ(QuarterOfDateTime("2026-13-07 09:07:42"), std::nullopt);
  EXPECT_EQ(QuarterOfDateTime("2026-03-07 09:07:42x"), std::nullopt);
}

TEST_F(EventMovesTest, InsertsGoInOrderedBatchesOfAThousand) {
  const std::string collection = "ssp_zurequest_batches_test";
  Fresh(collection);
  MongoHandle handle = MongoCollection(collection);
  ASSERT_TRUE(handle.ok());
  std::vector<Bson> docs(20001);
  const InsertResult all = handle.collection.InsertOrdered(docs);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.batches, 21);
  EXPECT_EQ(all.inserted, 20001);

  // A refused document stops the insert: what came before it stays, later batches are not sent.
  Fresh(collection);
  std::vector<Bson> dup;
  for (int i = 0; i < 3000; ++i) {
    Bson d;
    BSON_APPEND_INT32(d.get(), "_id", i == 1500 ? 0 : i);
    dup.push_back(std::move(d));
  }
  const InsertResult stopped = handle.collection.InsertOrdered(dup);
  ASSERT_TRUE(stopped.error);
  EXPECT_NE(stopped.error->message.find("duplicate key"), std::string::npos)
      << stopped.error->message;
  EXPECT_EQ(stopped.batches, 2);
  // How much of the refused batch is kept is the server's affair (FerretDB keeps a little
  // more than MongoDB would); the third batch is never sent.
  EXPECT_GE(stopped.inserted, 1500);
  EXPECT_LT(stopped.inserted, 2000);
  EXPECT_EQ(StoredDocuments(collection).size(), static_cast<size_t>(stopped.inserted));
}

TEST_F(EventMovesTest, InsertOnceCountsStoredIdsAsDone) {
  const std::string collection = "ssp_zurequest_once_test";
  Fresh(collection);
  MongoHandle handle = MongoCollection(collection);
  ASSERT_TRUE(handle.ok());
  auto docs = [](int from, int to) {
    std::vector<Bson> out;
    for (int i = from; i < to; ++i) {
      Bson d;
      BSON_APPEND_UTF8(d.get(), "_id", ("id" + std::to_string(i)).c_str());
      out.push_back(std::move(d));
    }
    return out;
  };
  const InsertResult first = handle.collection.InsertOnce(docs(0, 1500));
  EXPECT_FALSE(first.error);
  EXPECT_EQ(first.inserted, 1500);
  const InsertResult again = handle.collection.InsertOnce(docs(1000, 2500));
  EXPECT_FALSE(again.error);
  EXPECT_EQ(again.inserted, 1000);
  EXPECT_EQ(again.duplicates, 500);
  EXPECT_TRUE(again.refused.empty());
  EXPECT_EQ(StoredDocuments(collection).size(), 2500u);
}

}  // namespace
}  // namespace mongoClient
