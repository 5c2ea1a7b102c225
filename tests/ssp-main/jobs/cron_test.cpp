#include "ssp-main/jobs/cron.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssp/logger/logger.h"
#include "ssp/mongoClient/time_buckets.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/event_store_env.h"
#include "tests/support/log_capture.h"

namespace sspmain {
namespace {

TEST(ExecuteCronJob, RegistersTheScheduleInItsOrder) {
  Scheduler schedule;
  RegisterJobs(schedule);
  const auto jobs = schedule.Jobs();
  const std::vector<std::pair<std::string, std::chrono::seconds>> want = {
      {"processSspMongoCron", std::chrono::minutes(15)},
      {"processRedisCron", std::chrono::minutes(5)},
      {"processSspMysqlCron", std::chrono::hours(1)},
      {"processVastMongoCron", std::chrono::hours(1)}};
  ASSERT_EQ(jobs.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(jobs[i].name, want[i].first);
    EXPECT_EQ(jobs[i].period, want[i].second);
  }
}

class ProcessRedisCronTest : public mongoClient::testenv::EventStoreTest {};

TEST_F(ProcessRedisCronTest, CopiesTheCurrentBucketIntoTheCurrentQuarter) {
  struct Case {
    int minute;
    int second;
    std::string lists;        // the five-minute suffix read
    std::string collections;  // the quarter-hour suffix written
  };
  for (const Case& c : {Case{7, 17,
                             "20453710"
                             "5",
                             "20453710"
                             "0"},
                        Case{5, 30,
                             "20453710"
                             "0",
                             "20453710"
                             "0"},
                        Case{37, 0,
                             "20453710"
                             "35",
                             "20453710"
                             "30"}}) {
    SCOPED_TRACE(c.minute);
    At(mongoClient::LocalAt(2045, 3, 7, 10, c.minute, c.second));
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"mongo_request", "ssp_zurequest_"},
        {"mongo_response", "ssp_zuresponse_"},
        {"mongo_win", "ssp_zuwinnotice_"}};
    for (const auto& [list, collection] : kinds) {
      Fresh(collection + c.collections);
      redis_.Push(list + c.lists,
                  {R"({"from":")" + list + R"(","minute":)" + std::to_string(c.minute) + "}"});
    }
    {
      testsupport::LogCapture out(logger::Stdout);
      processRedisCron();
      EXPECT_NE(out.Text().find("mongo_request" + c.lists + "\n"), std::string::npos);
    }
    for (const auto& [list, collection] : kinds) {
      const auto docs = mongoClient::testenv::StoredDocuments(collection + c.collections);
      ASSERT_EQ(docs.size(), 1u) << collection + c.collections;
      EXPECT_EQ(docs[0].Text("from"), list);
      EXPECT_EQ(docs[0].Float("minute"), c.minute);
    }
  }
}

}  // namespace
}  // namespace sspmain
