// The event copy meeting inserts the server refuses for reasons other than the events: a relay
// in front of the suite's MongoDB answers the inserts with the error of each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/redisClient/claim.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/event_store_env.h"
#include "tests/support/log_capture.h"
#include "tests/support/mongo_fault_relay.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/test_servers.h"

namespace mongoClient {
namespace {

using Answer = testsupport::MongoFaultRelay::Answer;

using testsupport::Lines;

class EventCopyFaultsTest : public testenv::EventStoreTest {
 protected:
  EventCopyFaultsTest() : relay_(testsupport::MongoAddress()), raw_(Address(), testenv::kRedisDb) {}

  static std::string Address() { return testsupport::SharedRedisAddress(); }

  void SetUp() override {
    testenv::EventStoreTest::SetUp();
    MongoOptions through = testenv::SuiteMongo();
    through.address = relay_.address();
    SetMongoOptions(through);
    for (const char* key : {"mongo_claims:mongo_request", "mongo_claims:mongo_request:attempts",
                            "mongo_refused:mongo_request"}) {
      redis_.Touch(key);
    }
  }

  // `count` events recorded at `when` on the list of its bucket, oldest first, those at
  // `marked` positions holding the text "hostile"; the list's name.
  std::string Buffer(TimePoint when, int count, const std::set<int>& marked = {}) {
    At(when);
    const std::string list = "mongo_request" + FiveMinuteSuffix(LocalTime(when));
    collection_ = "ssp_zurequest_" + QuarterHourSuffix(LocalTime(when));
    Fresh(collection_);
    std::vector<std::string> entries;
    for (int i = 0; i < count; ++i) {
      entries.push_back(R"({"n":)" + std::to_string(i) +
                        (marked.count(i) > 0 ? R"(,"tag":"hostile"})" : "}"));
    }
    redis_.Push(list, entries);
    list_ = list;
    return list;
  }

  // One copy, as the home page runs it; the service log's lines.
  std::vector<std::string> Copy() {
    testsupport::LogCapture log(logger::Log);
    testsupport::LogCapture out(logger::Stdout);  // the entries go there: keep them out of sight
    MongoRequestMove(FiveMinuteSuffix(LocalTime(Now())));
    return Lines(log.Text());
  }

  int64_t Stored() { return static_cast<int64_t>(testenv::StoredDocuments(collection_).size()); }
  int64_t Kept() { return raw_.Do({"LLEN", "mongo_refused:mongo_request"}).integer; }
  std::vector<std::string> Claims() {
    return raw_.Do({"ZRANGE", "mongo_claims:mongo_request", "0", "-1"}).Texts();
  }
  // Events still waiting: in their list or in a claim.
  int64_t Waiting() {
    int64_t n = raw_.Do({"LLEN", list_}).integer;
    for (const std::string& claim : Claims()) {
      n += raw_.Do({"LLEN", claim}).integer;
    }
    return n;
  }
  int64_t Attempts(const std::string& claim) {
    const redisClient::Reply r =
        raw_.Do({"HGET", redisClient::Claim::AttemptsKey("mongo_claims:mongo_request"), claim});
    return r.type == redisClient::Reply::Type::Nil ? 0 : std::stoll(r.str);
  }
  int64_t AttemptFields() {
    return raw_.Do({"HLEN", redisClient::Claim::AttemptsKey("mongo_claims:mongo_request")}).integer;
  }

  testsupport::MongoFaultRelay relay_;
  testsupport::RawRedis raw_;
  std::string list_;
  std::string collection_;
};

struct Fault {
  const char* name;
  Answer answer;
  int32_t code;
  bool counted;  // blames neither the events nor an outage: a failed copy counted on the claim
};

TEST_F(EventCopyFaultsTest, RefusalsThatBlameNoEventDivertNothing) {
  const std::vector<Fault> faults = {
      {"13 Unauthorized", Answer::kCommandError, 13, true},
      {"1 InternalError", Answer::kCommandError, 1, true},
      {"24 LockTimeout", Answer::kCommandError, 24, true},
      {"14031 OutOfDiskSpace as a document's write error", Answer::kWriteError, 14031, true},
      {"2 BadValue as a document's write error", Answer::kWriteError, 2, true},
      {"10107 NotWritablePrimary as a document's write error", Answer::kWriteError, 10107, false},
      {"91 ShutdownInProgress as a document's write error", Answer::kWriteError, 91, false},
      {"11600 InterruptedAtShutdown", Answer::kCommandError, 11600, false},
  };
  int minute = 2;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    Buffer(LocalAt(2044, 2, 3, 10, minute += 5, 0), 40);
    relay_.Set(f.answer, f.code);

    const std::vector<std::string> log = Copy();
    EXPECT_GT(relay_.faked(), 0);
    EXPECT_EQ(Stored(), 0);
    EXPECT_EQ(Kept(), 0);
    EXPECT_EQ(Waiting(), 40);
    const std::vector<std::string> claims = Claims();
    ASSERT_EQ(claims.size(), 1u);
    // Given back: the next copy takes it over at once.
    EXPECT_EQ(raw_.Do({"ZSCORE", "mongo_claims:mongo_request", claims[0]}).str, "0");
    EXPECT_EQ(Attempts(claims[0]), f.counted ? 1 : 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Error : events of " + list_ + " not copied refused by the test relay"),
              std::string::npos)
        << log[0];

    relay_.Set(Answer::kPass);
    Copy();
    EXPECT_EQ(Stored(), 40);
    EXPECT_EQ(Waiting(), 0);
    EXPECT_TRUE(Claims().empty());
    EXPECT_EQ(AttemptFields(), 0);
  }
}

TEST_F(EventCopyFaultsTest, UnknownErrorOnEveryInsertKeepsAtMostOneClaimAsidePerBound) {
  Buffer(LocalAt(2044, 3, 4, 11, 17, 0), 3000);  // three claims of 1,000
  relay_.Set(Answer::kCommandError, 13);

  // Copies 1 to 4: the first claim fails each time and is given back; nothing else is tried.
  std::string first;
  for (int copy = 1; copy <= 4; ++copy) {
    SCOPED_TRACE(copy);
    EXPECT_EQ(Copy().size(), 1u);
    EXPECT_EQ(Kept(), 0);
    EXPECT_EQ(Waiting(), 3000);
    ASSERT_EQ(Claims().size(), 1u);
    first = Claims()[0];
    EXPECT_EQ(Attempts(first), copy);
  }

  // Copy 5 reaches the bound: that claim is split and its events kept aside, whole; the next
  // claim then fails its first copy.
  const std::vector<std::string> log = Copy();
  EXPECT_EQ(Kept(), 1000);
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(Waiting(), 2000);
  ASSERT_EQ(log.size(), 3u) << log[0];
  EXPECT_NE(log[0].find("Error : claim " + first + " of " + first +
                        " failed 5 copies, its refused events go to mongo_refused:mongo_request: "
                        "refused by the test relay, code 13"),
            std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("Error : 1000 events of " + first +
                        " refused by MongoDB, kept in mongo_refused:mongo_request: refused by the "
                        "test relay, code 13"),
            std::string::npos)
      << log[1];
  EXPECT_NE(log[2].find("Error : events of " + list_ + " not copied"), std::string::npos) << log[2];
  EXPECT_EQ(Attempts(first), 0);

  // Once the fault is gone every other event is stored, and no count is left behind.
  relay_.Set(Answer::kPass);
  Copy();
  EXPECT_EQ(Stored(), 2000);
  EXPECT_EQ(Waiting(), 0);
  EXPECT_TRUE(Claims().empty());
  EXPECT_EQ(AttemptFields(), 0);
  EXPECT_EQ(Kept(), 1000);
}

TEST_F(EventCopyFaultsTest, UnknownRefusalOfSomeEventsKeepsJustThoseAsideAndTheCopyGoesOn) {
  // Inserts that carry one of two marked events, in the first and the third claim, are refused
  // whole with a code the table does not know; the rest of each claim stores.
  int minute = 2;
  for (const int32_t code : {13, 14031}) {
    SCOPED_TRACE(code);
    raw_.Do({"DEL", "mongo_refused:mongo_request"});
    Buffer(LocalAt(2044, 6, 7, 13, minute += 5, 0), 3000, {10, 2500});
    relay_.SetFor("hostile", Answer::kCommandError, code);
    const int64_t faked_before = relay_.faked();

    const std::vector<std::string> log = Copy();
    EXPECT_EQ(Waiting(), 0);
    EXPECT_EQ(Stored(), 2998);
    EXPECT_TRUE(Claims().empty());
    EXPECT_EQ(AttemptFields(), 0);
    const std::vector<std::string> kept =
        raw_.Do({"LRANGE", "mongo_refused:mongo_request", "0", "-1"}).Texts();
    EXPECT_EQ(kept, (std::vector<std::string>{R"({"n":2500,"tag":"hostile"})",
                                              R"({"n":10,"tag":"hostile"})"}));
    // Halving a claim of a thousand down to the one event: 11 refused inserts for each.
    EXPECT_LE(relay_.faked() - faked_before, 2 * 11);
    ASSERT_EQ(log.size(), 2u) << log[0];
    for (const std::string& line : log) {
      EXPECT_NE(line.find("Error : event of " + list_ +
                          " refused by MongoDB, kept in mongo_refused:mongo_request: refused by "
                          "the test relay, code " +
                          std::to_string(code)),
                std::string::npos)
          << line;
    }
  }
}

TEST_F(EventCopyFaultsTest, UnknownErrorAfterAKilledCopyIsRetriedNotKeptAside) {
  // A copy claims forty events, stores the twenty of the first quarter and is killed. Once its
  // lease is over, the next copy's inserts find those twenty stored (duplicates), and the server
  // refuses the other twenty, of the next quarter, with an error of unknown blame: that copy
  // stored nothing itself, so this is a failed copy, given back and retried, not kept aside.
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"the insert refused whole, split down to each event", Answer::kCommandError},
      {"a document's write error", Answer::kWriteError},
  };
  const int64_t max_attempts = settings::Get().event_copy_max_attempts;
  ASSERT_GE(max_attempts, 2);
  int hour = 9;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay_.Set(Answer::kPass);
    const TimePoint killed_at = LocalAt(2044, 8, 9, ++hour, 17, 0);
    At(killed_at);
    list_ = "mongo_request" + FiveMinuteSuffix(LocalTime(killed_at));
    const std::string first =
        "ssp_zurequest_" + QuarterHourSuffix(LocalTime(killed_at - std::chrono::minutes(10)));
    const std::string next = "ssp_zurequest_" + QuarterHourSuffix(LocalTime(killed_at));
    Fresh(first);
    Fresh(next);
    const std::string day = "2044-08-09 " + std::to_string(hour);
    std::vector<std::string> entries;
    for (int i = 0; i < 40; ++i) {
      entries.push_back(R"({"n":)" + std::to_string(i) +
                        (i < 20 ? R"(,"datetime":")" + day + R"(:07:00"})"
                                : R"(,"tag":"hostile","datetime":")" + day + R"(:16:00"})"));
    }
    redis_.Push(list_, entries);

    redisClient::ClaimTerms terms;
    terms.registry = "mongo_claims:mongo_request";
    const std::string claim_key = "mongo_claim:" + list_ + ":killed";
    redis_.Touch(claim_key);
    auto claimed = redisClient::Claim::Take(
        redisClient::Shared(), terms, list_, claim_key,
        std::chrono::duration_cast<std::chrono::seconds>(killed_at.time_since_epoch()).count());
    ASSERT_EQ(std::get<redisClient::Claim>(claimed).entries().size(), 40u);
    {
      testsupport::LogCapture log(logger::Log);
      MongoHandle handle = MongoCollection(first);
      ASSERT_TRUE(handle.ok()) << log.Text();
      std::vector<Bson> docs;
      for (int i = 0; i < 20; ++i) {
        Bson d;
        BSON_APPEND_UTF8(d.get(), "_id", (claim_key + "#" + std::to_string(i)).c_str());
        BSON_APPEND_DOUBLE(d.get(), "n", i);
        docs.push_back(std::move(d));
      }
      ASSERT_EQ(handle.collection.InsertOnce(docs).inserted, 20);
    }

    relay_.SetFor("hostile", c.answer, 14031);
    At(killed_at + std::chrono::seconds(terms.lease_seconds + 1));
    for (int64_t copy = 1; copy < max_attempts; ++copy) {
      SCOPED_TRACE(copy);
      const std::vector<std::string> log = Copy();
      EXPECT_EQ(Kept(), 0);
      EXPECT_EQ(Attempts(claim_key), copy);
      EXPECT_EQ(raw_.Do({"ZSCORE", "mongo_claims:mongo_request", claim_key}).str, "0");
      EXPECT_EQ(raw_.Do({"LLEN", claim_key}).integer, 40);
      EXPECT_EQ(testenv::StoredDocuments(first).size(), 20u);
      EXPECT_EQ(testenv::StoredDocuments(next).size(), 0u);
      ASSERT_EQ(log.size(), 1u) << log[0];
      EXPECT_NE(log[0].find("Error : events of " + claim_key +
                            " not copied refused by the test relay, code 14031"),
                std::string::npos)
          << log[0];
    }

    // Once the fault is gone the rest is stored, each event once, and nothing is kept aside.
    relay_.Set(Answer::kPass);
    EXPECT_TRUE(Copy().empty());
    std::set<int> numbers;
    for (const std::string& collection : {first, next}) {
      for (const Document& d : testenv::StoredDocuments(collection)) {
        EXPECT_TRUE(numbers.insert(static_cast<int>(d.Float("n"))).second) << d.Float("n");
      }
    }
    EXPECT_EQ(numbers.size(), 40u);
    EXPECT_EQ(Kept(), 0);
    EXPECT_TRUE(Claims().empty());
    EXPECT_EQ(AttemptFields(), 0);
  }
}

TEST_F(EventCopyFaultsTest, EveryEventRefusedForOneReasonIsOneLine) {
  // Real refusals of the server itself (arrays inside arrays on FerretDB), no relay fault.
  At(LocalAt(2044, 4, 5, 12, 22, 0));
  list_ = "mongo_request" + FiveMinuteSuffix(LocalTime(Now()));
  collection_ = "ssp_zurequest_" + QuarterHourSuffix(LocalTime(Now()));
  Fresh(collection_);
  std::vector<std::string> entries(25, R"({"data":{"ext":{"m":[[1,2],[3]]}}})");
  redis_.Push(list_, entries);

  const std::vector<std::string> log = Copy();
  EXPECT_EQ(Kept(), 25);
  EXPECT_EQ(Stored(), 0);
  EXPECT_EQ(Waiting(), 0);
  ASSERT_EQ(log.size(), 1u) << log[0] << "\n" << (log.size() > 1 ? log[1] : "");
  EXPECT_NE(log[0].find("Error : 25 events of " + list_ +
                        " refused by MongoDB, kept in mongo_refused:mongo_request: "),
            std::string::npos)
      << log[0];
}

}  // namespace
}  // namespace mongoClient
