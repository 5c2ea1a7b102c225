// The home page runs the five-minute copy before it answers: the real binary against the suite's
// Redis and MongoDB servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ssp/mongoClient/time_buckets.h"
#include "tests/support/event_store_env.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace sspmain {
namespace {

constexpr int64_t kServiceRedisDb = 11;

// Applies a bucket-suffix function to the current local time, so the test names the same Redis
// list or MongoDB collection the service would pick at that moment.
std::string Now(std::string (*suffix)(const std::tm&)) {
  return suffix(mongoClient::LocalTime(std::chrono::system_clock::now()));
}

// Pushes one marked win event into the current five-minute list, asks for the home page, and
// expects that event in the collection of the current quarter hour.
TEST(HomePage, CopiesTheCurrentEventListsBeforeAnswering) {
  mongoClient::SetMongoOptions(mongoClient::testenv::SuiteMongo());
  mongoClient::testenv::RedisLists redis(kServiceRedisDb);
  testsupport::ServiceOptions options;
  options.env["SSP_REDIS_ADDRESS"] = testsupport::SharedRedisAddress();
  options.env["SSP_REDIS_DB"] = std::to_string(kServiceRedisDb);
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();

  // The process id and a steady-clock count make the marker unique to this run, so a match in the
  // shared collection can only be the event pushed here.
  const std::string marker =
      "home-" + std::to_string(getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // A copy that falls into the next bucket would read another list: try again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Both suffixes are read before the push. If the five-minute suffix differs after the call,
    // the service may have drained another list, so the attempt is dropped. After three such
    // attempts the test fails below.
    const std::string lists = Now(mongoClient::FiveMinuteSuffix);
    const std::string quarter = Now(mongoClient::QuarterHourSuffix);
    redis.Push("mongo_win" + lists, {R"({"marker":")" + marker + R"("})"});
    auto page = service.Call("GET", "/");
    if (lists != Now(mongoClient::FiveMinuteSuffix)) {
      continue;
    }
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("SSP API Openrtb 3.0 & 2.5"), std::string::npos);
    EXPECT_NE(service.Stdout().find("Mongo COnnect"), std::string::npos);

    // The event carries no datetime of its own, so the test expects it in the quarter read from
    // the clock before the call.
    mongoClient::MongoHandle handle = mongoClient::MongoCollection("ssp_zuwinnotice_" + quarter);
    ASSERT_TRUE(handle.ok());
    auto pipeline = std::get<mongoClient::Bson>(
        mongoClient::Bson::FromJson(R"([{"$match": {"marker": ")" + marker + R"("}}])"));
    EXPECT_EQ(handle.collection.Aggregate(pipeline).documents.size(), 1u);
    mongoClient::SetMongoOptions(std::nullopt);
    return;
  }
  FAIL() << "the five-minute bucket kept changing under the test";
}

// A service on the suite's servers with the given settings, its Redis database emptied of
// event lists.
std::unique_ptr<testsupport::ServiceProcess> Service(
    const std::map<std::string, std::string>& env) {
  // The caller's entries are written after the defaults, so a caller may replace the Redis address
  // or database too.
  testsupport::ServiceOptions options;
  options.env["SSP_REDIS_ADDRESS"] = testsupport::SharedRedisAddress();
  options.env["SSP_REDIS_DB"] = std::to_string(kServiceRedisDb);
  for (const auto& [name, value] : env) {
    options.env[name] = value;
  }
  return std::make_unique<testsupport::ServiceProcess>(options);
}

// The $group stage folds the whole collection into one document holding the count. An empty or
// missing collection yields no documents, which is read as 0.
int64_t StoredCount(const std::string& collection) {
  mongoClient::MongoHandle handle = mongoClient::MongoCollection(collection);
  EXPECT_TRUE(handle.ok());
  auto pipeline = std::get<mongoClient::Bson>(
      mongoClient::Bson::FromJson(R"([{"$group": {"_id": null, "n": {"$sum": 1}}}])"));
  auto got = handle.collection.Aggregate(pipeline);
  return got.documents.empty() ? 0 : static_cast<int64_t>(got.documents[0].Float("n"));
}

// One large-copy case: extra service settings, how many events to push, filler bytes per event,
// and the datetime written into every event, which picks the target quarter collection.
struct LargeCopy {
  const char* name;
  std::map<std::string, std::string> env;
  int events;
  size_t pad;  // bytes of filler per event
  std::string datetime;
};

TEST(HomePage, LargeEventsAndLargeClaimsAreStoredWhole) {
  const std::vector<LargeCopy> cases = {
      // 60 MB in one claim: inserts split by bytes to fit the server.
      {"1,000 events of 60 KB in one claim",
       {{"SSP_EVENT_CLAIM_BYTES", "100000000"}},
       1000,
       60000,
       "2043-02-03 10:07:00"},
      // Claims beyond what one Lua call may unpack.
      {"9,000 events with event_copy_batch 10,000",
       {{"SSP_EVENT_COPY_BATCH", "10000"}},
       9000,
       10,
       "2043-02-03 11:07:00"},
  };
  mongoClient::SetMongoOptions(mongoClient::testenv::SuiteMongo(std::chrono::seconds(60)));
  for (const LargeCopy& c : cases) {
    SCOPED_TRACE(c.name);
    std::tm local{};
    // strptime fills only the calendar fields. For example 2043-02-03 10:07:00 gives the suffix of
    // the quarter holding 10:07, where the copy should store every event of the case.
    strptime(c.datetime.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    const std::string collection = "ssp_zuwinnotice_" + mongoClient::QuarterHourSuffix(local);
    mongoClient::testenv::Drop(collection);
    mongoClient::testenv::RedisLists redis(kServiceRedisDb);
    // The list name is fixed, not taken from the clock. The copy must still drain it, as the
    // EXISTS check below requires.
    const std::string list = "mongo_win2043231";
    std::vector<std::string> entries;
    // Each entry is pad bytes of 'p' plus a short JSON frame. In the first case that is 1,000 ×
    // 60,000 bytes, about 60 MB.
    for (int i = 0; i < c.events; ++i) {
      entries.push_back(R"({"n":)" + std::to_string(i) + R"(,"pad":")" + std::string(c.pad, 'p') +
                        R"(","datetime":")" + c.datetime + R"("})");
    }
    redis.Push(list, entries);
    auto service = Service(c.env);
    ASSERT_TRUE(service->listening()) << service->Stderr();
    auto page = service->Call("GET", "/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // An exact count means nothing was lost or stored twice across split inserts and claims. On
    // failure, the first 2,000 characters of the service log are shown.
    EXPECT_EQ(StoredCount(collection), c.events) << service->ServiceLog().substr(0, 2000);
    testsupport::RawRedis raw(testsupport::SharedRedisAddress(), kServiceRedisDb);
    // After a good copy, neither the drained list nor the claims key for mongo_win may remain in
    // Redis.
    EXPECT_EQ(raw.Do({"EXISTS", list}).integer, 0);
    EXPECT_EQ(raw.Do({"EXISTS", "mongo_claims:mongo_win"}).integer, 0);
    mongoClient::testenv::Drop(collection);
  }
  mongoClient::SetMongoOptions(std::nullopt);
}

TEST(HomePage, PagesThatComeDuringACopyWaitForItInsteadOfStartingAnother) {
  // With MongoDB unreachable each move waits out its one-second time-out: a copy lasts about
  // three seconds and shows three connection attempts.
  auto service =
      Service({{"SSP_MONGO_ADDRESS", "127.0.0.1:" + std::to_string(testsupport::FreePort())},
               {"SSP_MONGO_TIMEOUT_SECONDS", "1"}});
  ASSERT_TRUE(service->listening()) << service->Stderr();
  // Each page thread counts itself in answered only for a 200 reply, so the final total shows how
  // many pages were served.
  std::vector<std::thread> pages;
  std::atomic<int> answered{0};
  pages.emplace_back([&] {
    if (auto page = service->Call("GET", "/"); page && page->status == 200) {
      ++answered;
    }
  });
  // The first copy has begun once its first connection attempt shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls stdout every 5 ms, for at most 20 seconds, so the four later pages are sent only while
  // the first copy is under way.
  while (service->Stdout().find("Mongo COnnect") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << service->Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 4; ++i) {
    pages.emplace_back([&] {
      if (auto page = service->Call("GET", "/"); page && page->status == 200) {
        ++answered;
      }
    });
  }
  for (std::thread& t : pages) {
    t.join();
  }
  EXPECT_EQ(answered.load(), 5);
  const std::string out = service->Stdout();
  size_t attempts = 0;
  // Each search restarts one character past the previous match. Three attempts mean a single copy
  // ran: a second copy started by a later page would add three more.
  for (size_t at = out.find("Mongo COnnect"); at != std::string::npos;
       at = out.find("Mongo COnnect", at + 1)) {
    ++attempts;
  }
  EXPECT_EQ(attempts, 3u) << out;
}

}  // namespace
}  // namespace sspmain
