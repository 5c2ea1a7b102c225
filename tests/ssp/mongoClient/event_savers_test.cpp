/*
 * Checks the savers that turn bid requests, responses and wins into JSON records and push them
 * onto Redis lists named by their five-minute time bucket. The fixture points the Redis client at
 * database kDb and pins the clock with SetClock, so list names and "datetime" texts are fixed. It
 * deletes every list a test touches, both before the test and after it. Lists are read back with
 * LRANGE, newest first, so the last save is element 0. Later tests cover several events pushed in
 * one round trip with an acknowledgement for each, wins carried over to a thread's next push, and
 * the failure paths when Redis is down or the clock throws.
 */
#include "ssp/mongoClient/event_savers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/executor/after_answer.h"
#include "platform/executor/executor.h"
#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_records.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace mongoClient {
namespace {

using testsupport::RawRedis;

// Event lists are named by time only, so these tests keep to a database of their own and to
// instants no other test of this suite uses.
constexpr int64_t kDb = 7;

// The input request: its "b" value holds angle brackets and its keys are out of order, so its
// stored form visibly differs from this text.
constexpr const char* kBidRequest =
    R"({"id":"br1","imp":[{"id":"1","bidfloor":0.5}],"at":1,"b":"<x>"})";
constexpr const char* kBidRequestAsData =
    R"({"at":1,"b":"\u003cx\u003e","id":"br1","imp":[{"bidfloor":0.5,"id":"1"}]})";

class EventSaversTest : public ::testing::Test {
 protected:
  // Initialize runs before every test so the client under test writes to kDb. raw_ is a second
  // connection to the same database, used only to read and delete keys.
  void SetUp() override {
    address_ = testsupport::SharedRedisAddress();
    redisClient::Options o;
    o.address = address_;
    o.db = kDb;
    redisClient::Initialize(o);
    raw_ = std::make_unique<RawRedis>(address_, kDb);
  }
  // Restoring the real clock keeps a time pinned by At from reaching later tests.
  void TearDown() override {
    for (const std::string& key : touched_) {
      raw_->Do({"DEL", key});
    }
    SetClock(nullptr);
  }

  // Every Now() afterwards returns this one instant, captured by value.
  void At(TimePoint when) {
    SetClock([when] { return when; });
  }

  // The entries of `list`, newest first.
  std::vector<std::string> Entries(const std::string& list) {
    // The range 0 to -1 spans the whole list.
    return raw_->Do({"LRANGE", list, "0", "-1"}).elements;
  }

  // Deletes `key` now and after the test, so a run stopped half-way leaves nothing in the way.
  void Touch(const std::string& key) {
    touched_.push_back(key);
    raw_->Do({"DEL", key});
  }

  std::string address_;
  std::unique_ptr<RawRedis> raw_;
  // A key touched twice is listed twice here; the second DEL of it does nothing.
  std::vector<std::string> touched_;
};

TEST_F(EventSaversTest, RequestEventAt0907GoesToTheFiveBucket) {
  // 09:07 falls in the 05 bucket, so the suffix is 2026|3|7|9|5, giving "20263795".
  const std::string list = "mongo_request20263795";
  Touch(list);
  At(LocalAt(2026, 3, 7, 9, 7, 42));
  // Request records are keyed requestId, data, bidderid, ver, datetime in that order, and datetime
  // is zero padded, unlike the list name.
  ASSERT_TRUE(MongoSaveRequest("ad-1", kBidRequest, 7, "2.5"));
  EXPECT_EQ(Entries(list), std::vector<std::string>{std::string(R"({"requestId":"ad-1","data":)") +
                                                    kBidRequestAsData +
                                                    R"(,"bidderid":7,"ver":"2.5",)"
                                                    R"("datetime":"2026-03-07 09:07:42"})"});
}

TEST_F(EventSaversTest, RequestAt0905WithoutIdAndWithNonJsonData) {
  // 09:05 is a multiple of five, which GetMin maps to 0, so the suffix ends in 9|0 and not in 9|5.
  const std::string list = "mongo_request20263790";
  Touch(list);
  At(LocalAt(2026, 3, 7, 9, 5, 3));
  // Data that is not JSON and data that is empty are both stored as null. An empty id drops
  // "requestId" altogether, while an empty ver is kept as "".
  ASSERT_TRUE(MongoSaveRequest("", "not json at all", 3, ""));
  ASSERT_TRUE(MongoSaveRequest("", "", 4, "3.0"));
  EXPECT_EQ(Entries(list),
            (std::vector<std::string>{
                R"({"data":null,"bidderid":4,"ver":"3.0","datetime":"2026-03-07 09:05:03"})",
                R"({"data":null,"bidderid":3,"ver":"","datetime":"2026-03-07 09:05:03"})"}));
}

// Bid requests past the size the savers keep for reuse are read afresh for each event, into the
// same stored form.
TEST_F(EventSaversTest, LargeBidRequestIsStoredAsASmallOneIs) {
  // 09:12 falls in the 10 bucket: 2026|3|7|9|10, giving "202637910".
  const std::string list = "mongo_request202637910";
  Touch(list);
  At(LocalAt(2026, 3, 7, 9, 12, 5));
  // The "b" text alone is event_data_cache_entry_bytes long, so the whole request is larger than
  // that size.
  const std::string marks(settings::Get().event_data_cache_entry_bytes, '<');
  const std::string big = R"({"id":"big","b":")" + marks + R"(","at":1})";
  std::string escaped;
  for (size_t i = 0; i < marks.size(); ++i) {
    escaped += "\\u003c";
  }
  const std::string stored = std::string(R"({"requestId":"ad-3","data":{"at":1,"b":")") +
                             escaped + R"(","id":"big"},"bidderid":5,"ver":"2.5",)"
                                       R"("datetime":"2026-03-07 09:12:05"})";
  ASSERT_TRUE(MongoSaveRequest("ad-3", big, 5, "2.5"));
  // Saving the same large request a second time must give the same stored form as the first save.
  ASSERT_TRUE(MongoSaveRequest("ad-3", big, 5, "2.5"));
  EXPECT_EQ(Entries(list), (std::vector<std::string>{stored, stored}));
}

TEST_F(EventSaversTest, ResponseEventAt2358) {
  // 23:58 falls in the 55 bucket: 2026|12|14|23|55.
  const std::string list = "mongo_response202612142355";
  Touch(list);
  At(LocalAt(2026, 12, 14, 23, 58, 0));
  ASSERT_TRUE(MongoSaveResponse("resp-9", "ad-1", kBidRequest, 12, "3.0"));
  // An empty responseId drops that key. Responses spell "requestid" in lower case, unlike the
  // "requestId" of request records.
  ASSERT_TRUE(MongoSaveResponse("", "ad-2", "{}", 13, "2.5"));
  EXPECT_EQ(Entries(list),
            (std::vector<std::string>{R"({"data":{},"requestid":"ad-2","bidderid":13,"ver":"2.5",)"
                                      R"("datetime":"2026-12-14 23:58:00"})",
                                      std::string(R"({"responseId":"resp-9","data":)") +
                                          kBidRequestAsData +
                                          R"(,"requestid":"ad-1","bidderid":12,"ver":"3.0",)"
                                          R"("datetime":"2026-12-14 23:58:00"})"}));
}

TEST_F(EventSaversTest, BatchPushesItsEventsInOrderAndAcknowledgesEach) {
  // Both lists share one suffix, because 13:47 falls in the 45 bucket: 2026|5|2|13|45.
  const std::string requests = "mongo_request2026521345";
  const std::string responses = "mongo_response2026521345";
  Touch(requests);
  Touch(responses);
  At(LocalAt(2026, 5, 2, 13, 47, 10));
  EventBatch batch;
  batch.AddResponse("resp-1", "ad-1", "{}", 7, "2.5");
  batch.AddRequest("ad-1", "[1]", 8, "3.0");
  int work_runs = 0;
  // Push runs the given work once and returns one acknowledgement per event, in the order the
  // events were added, even though they go to different lists.
  const auto acks = batch.Push([&] { ++work_runs; });
  EXPECT_EQ(work_runs, 1);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0].kind, EventBatch::Kind::Response);
  EXPECT_TRUE(acks[0].inserted);
  EXPECT_EQ(acks[1].kind, EventBatch::Kind::Request);
  EXPECT_TRUE(acks[1].inserted);
  EXPECT_EQ(
      Entries(responses),
      std::vector<std::string>{R"({"responseId":"resp-1","data":{},"requestid":"ad-1",)"
                               R"("bidderid":7,"ver":"2.5","datetime":"2026-05-02 13:47:10"})"});
  EXPECT_EQ(Entries(requests),
            std::vector<std::string>{R"({"requestId":"ad-1","data":[1],"bidderid":8,"ver":"3.0",)"
                                     R"("datetime":"2026-05-02 13:47:10"})"});
  EXPECT_TRUE(batch.Push([&] { ++work_runs; }).empty()) << "a push empties the batch";
  EXPECT_EQ(work_runs, 2) << "the work runs also when there is nothing to push";
}

TEST_F(EventSaversTest, WinRecordCarriesOnesAndEmptyTexts) {
  const std::string list = "mongo_win202612142355";
  Touch(list);
  At(LocalAt(2026, 12, 14, 23, 58, 0));
  ASSERT_TRUE(MongoSaveWin("resp-9", R"({"id":"br1"})", 12, 1.5 / 1000));
  EXPECT_EQ(Entries(list),
            std::vector<std::string>{
                R"({"responseId":"resp-9","data":{"id":"br1"},"impression":1,"win_notice":1,)"
                R"("price":0.0015,"requestid":"","bidderid":12,"ver":"",)"
                R"("datetime":"2026-12-14 23:58:00"})"});
}

// Wins handed over on a thread serving requests wait for that thread's next push and go out in
// its round trip; with no next push they go out when the scope ends; elsewhere in the background.
TEST_F(EventSaversTest, WinsHandedOverRideWithTheNextPushOrGoOutAtTheScopesEnd) {
  // 10:17 falls in the 15 bucket: 2026|7|3|10|15.
  const std::string wins = "mongo_win2026731015";
  const std::string requests = "mongo_request2026731015";
  Touch(wins);
  Touch(requests);
  At(LocalAt(2026, 7, 3, 10, 17, 0));
  // Each call builds its own batch holding one win, so every SaveWinsLater call gets a separate
  // batch.
  auto one_win = [](const std::string& id) {
    EventBatch batch;
    batch.AddWin(id, "{}", 3, 0.002);
    return batch;
  };
  // Holds wins handed over inside the scope until a push takes them.
  CarriedWins carried;
  {
    // While this scope lives, handed-over wins wait. When it ends, any win no push has taken is
    // pushed (see the check after the block).
    executor::AfterAnswer scope;
    SaveWinsLater(one_win("w-1"), carried);
    SaveWinsLater(one_win("w-2"), carried);
    EXPECT_TRUE(Entries(wins).empty()) << "nothing is pushed while the auction runs";
    EventBatch next;
    next.AddRequest("ad-2", "{}", 4, "2.5");
    // Passing carried as the push's work sends w-1 and w-2 in the same round trip as ad-2, but
    // only ad-2 is acknowledged.
    const auto acks = next.Push(carried);
    ASSERT_EQ(acks.size(), 1u) << "only the batch's own events are acknowledged to it";
    EXPECT_EQ(acks[0].kind, EventBatch::Kind::Request);
    EXPECT_TRUE(acks[0].inserted);
    const auto stored = Entries(wins);
    // Newest first, so w-2 at index 0 and w-1 at index 1 show that the wins went out in the order
    // they were handed over.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[1].find(R"("responseId":"w-1")"), std::string::npos);
    EXPECT_NE(stored[0].find(R"("responseId":"w-2")"), std::string::npos);
    EXPECT_EQ(Entries(requests).size(), 1u);

    // This win arrives after the push, so it waits; the list still holds two entries.
    SaveWinsLater(one_win("w-3"), carried);
    EXPECT_EQ(Entries(wins).size(), 2u);
  }
  const auto stored = Entries(wins);
  ASSERT_EQ(stored.size(), 3u) << "the scope's end pushed the win no later push took";
  EXPECT_NE(stored[0].find(R"("responseId":"w-3")"), std::string::npos);

  SaveWinsLater(one_win("w-4"), carried);  // no scope: the background executor pushes it
  // The test fails unless Drain reports success within 30 seconds, so the list is read only after
  // the background work has finished.
  ASSERT_TRUE(executor::Background().Drain(std::chrono::seconds(30)));
  ASSERT_EQ(Entries(wins).size(), 4u);
  EXPECT_NE(Entries(wins)[0].find(R"("responseId":"w-4")"), std::string::npos);
}

TEST_F(EventSaversTest, WinActionRequeuesOnlyRecordsWithImpressionOne) {
  // The list name comes from the pinned clock: 12:31 falls in the 30 bucket, giving
  // 2026|6|1|12|30.
  const std::string list = "mongo_win2026611230";
  // The process id makes this key differ from one test process to another.
  const std::string key = "win-record:" + std::to_string(getpid());
  Touch(list);
  Touch(key);
  At(LocalAt(2026, 6, 1, 12, 31, 0));

  MongoSaveWinAction(key);  // nothing stored under the key
  EXPECT_TRUE(Entries(list).empty());

  // A record with impression 0 is not requeued.
  raw_->Do({"SET", key, R"({"impression":0,"price":2})"});
  MongoSaveWinAction(key);
  EXPECT_TRUE(Entries(list).empty());

  const std::string stored =
      R"({"responseId":"r","data":{"a":[1,"<"]},"impression":1,"win_notice":1,"price":0.25,)"
      R"("requestid":"q","bidderid":5,"ver":"2.5","datetime":"2025-01-02 03:04:05"})";
  // The requeued entry keeps its own 2025 datetime, not the pinned 2026 clock, yet it lands in the
  // list named by that clock. The "<" in its data comes back escaped.
  raw_->Do({"SET", key, stored});
  MongoSaveWinAction(key);
  EXPECT_EQ(Entries(list),
            std::vector<std::string>{
                R"({"responseId":"r","data":{"a":[1,"\u003c"]},"impression":1,"win_notice":1,)"
                R"("price":0.25,"requestid":"q","bidderid":5,"ver":"2.5",)"
                R"("datetime":"2025-01-02 03:04:05"})"});
}

// No fixture here: the test starts its own server and stops it, so every call meets a refused
// connection.
TEST(EventSaversRedisDown, SaversReportFailureAndDoNotCrash) {
  testsupport::RedisServer server;
  redisClient::Options o;
  o.address = server.address();
  redisClient::Initialize(o);
  server.Stop();
  // Collects what is written to logger::Log while the capture lives.
  testsupport::LogCapture log(logger::Log);

  EXPECT_FALSE(MongoSaveRequest("ad-1", kBidRequest, 7, "2.5"));
  EXPECT_FALSE(MongoSaveResponse("resp", "ad-1", kBidRequest, 7, "2.5"));
  EXPECT_FALSE(MongoSaveWin("resp", kBidRequest, 7, 0.001));
  EventBatch batch;
  batch.AddResponse("resp", "ad-1", kBidRequest, 7, "2.5");
  batch.AddRequest("ad-1", kBidRequest, 8, "2.5");
  int work_runs = 0;
  // Even with Redis down, the work still runs once and each event is acknowledged with inserted
  // false.
  const auto acks = batch.Push([&] { ++work_runs; });
  EXPECT_EQ(work_runs, 1);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_FALSE(acks[0].inserted);
  EXPECT_FALSE(acks[1].inserted);
  MongoSaveWinAction("resp");
  // The refused line must carry the server's own address and end in "Connection refused".
  const std::string refused =
      ": Error : Win not inserted in Mongodb dial tcp " + o.address + ": Connection refused\n";
  EXPECT_NE(log.Text().find(refused), std::string::npos) << log.Text();

  // A win that rode along with a later push is logged like one pushed on its own.
  const size_t before = log.Text().size();
  CarriedWins carried;
  // The scope lasts until the end of the test, so the handed-over win waits for next.Push.
  executor::AfterAnswer scope;
  EventBatch win;
  win.AddWin("resp", kBidRequest, 7, 0.001);
  SaveWinsLater(std::move(win), carried);
  EventBatch next;
  next.AddRequest("ad-2", kBidRequest, 8, "2.5");
  ASSERT_EQ(next.Push(carried).size(), 1u);
  // The search starts at before, so the earlier refused line cannot satisfy this check.
  EXPECT_NE(log.Text().find(refused, before), std::string::npos) << log.Text();
}

TEST(EventSaversFault, IsLoggedAndAcknowledgedFalse) {
  testsupport::LogCapture log(logger::Log);
  // The clock throws on every read; the test expects each of the four calls below to fail and log.
  SetClock([]() -> TimePoint { throw std::runtime_error("clock broke"); });
  EXPECT_FALSE(MongoSaveRequest("ad-1", kBidRequest, 7, "2.5"));
  EXPECT_FALSE(MongoSaveResponse("resp", "ad-1", kBidRequest, 7, "2.5"));
  EXPECT_FALSE(MongoSaveWin("resp", kBidRequest, 7, 0.001));
  MongoSaveWinAction("resp");
  SetClock(nullptr);

  const std::string text = log.Text();
  // Matched exactly, double spaces included.
  const std::string line = "Error occured :  clock broke  Recovered from panic\n";
  size_t count = 0;
  // Each search resumes one character past the last match, so every occurrence is counted once.
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 4u) << text;
  // The logged error must also name the savers' source file.
  EXPECT_NE(text.find("event_savers.cpp:"), std::string::npos) << text;
}

}  // namespace
}  // namespace mongoClient
