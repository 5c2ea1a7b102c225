// The home page runs the five-minute copy before it answers: the real binary against the suite's
// Redis and MongoDB servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "ssp/mongoClient/time_buckets.h"
#include "tests/support/event_store_env.h"
#include "tests/support/service_process.h"

namespace sspmain {
namespace {

constexpr int64_t kServiceRedisDb = 11;

std::string Now(std::string (*suffix)(const std::tm&)) {
  return suffix(mongoClient::LocalTime(std::chrono::system_clock::now()));
}

TEST(HomePage, CopiesTheCurrentEventListsBeforeAnswering) {
  mongoClient::SetMongoOptions(mongoClient::testenv::SuiteMongo());
  mongoClient::testenv::RedisLists redis(kServiceRedisDb);
  testsupport::ServiceOptions options;
  options.env["SSP_REDIS_ADDRESS"] = testsupport::SharedRedisAddress();
  options.env["SSP_REDIS_DB"] = std::to_string(kServiceRedisDb);
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();

  const std::string marker =
      "home-" + std::to_string(getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  // A copy that falls into the next bucket would read another list: try again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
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

}  // namespace
}  // namespace sspmain
