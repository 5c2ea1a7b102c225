#include "ssp-main/jobs/five_minute_copy.h"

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

// A Redis database of its own: the copy drains every list of the database it works on.
class ProcessRedisCronTest : public mongoClient::testenv::EventStoreTest {
 protected:
  ProcessRedisCronTest() : EventStoreTest(13) {}
};

TEST_F(ProcessRedisCronTest, DrainsEveryListIntoTheQuarterOfEachEventsOwnTime) {
  // A copy at 10:05:30: minute 5 names the list of minute 0, which also holds minutes 10, 15, ...
  At(mongoClient::LocalAt(2045, 3, 7, 10, 5, 30));
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"mongo_request", "ssp_zurequest_"},
      {"mongo_response", "ssp_zuresponse_"},
      {"mongo_win", "ssp_zuwinnotice_"}};
  for (const auto& [list, collection] : kinds) {
    for (const char* quarter : {"0", "15", "45"}) {
      Fresh(collection + "20453710" + quarter);
      Fresh(collection + "2045379" + quarter);
    }
    redis_.Push(list +
                    "20453710"
                    "0",
                {R"({"n":1,"datetime":"2045-03-07 10:00:10"})",
                 R"({"n":2,"datetime":"2045-03-07 10:05:00"})"});
    // Left over from before a restart: an earlier bucket of the previous hour.
    redis_.Push(list +
                    "2045379"
                    "55",
                {R"({"n":3,"datetime":"2045-03-07 09:57:00"})"});
  }
  {
    testsupport::LogCapture out(logger::Stdout);
    processRedisCron();
    EXPECT_NE(out.Text().find("mongo_request20453710"
                              "0\n"),
              std::string::npos)
        << out.Text();
  }
  for (const auto& [list, collection] : kinds) {
    const auto now = mongoClient::testenv::StoredDocuments(collection +
                                                           "20453710"
                                                           "0");
    ASSERT_EQ(now.size(), 2u) << collection;
    const auto before = mongoClient::testenv::StoredDocuments(collection +
                                                              "2045379"
                                                              "45");
    ASSERT_EQ(before.size(), 1u) << collection;
    EXPECT_EQ(before[0].Float("n"), 3);
  }
  // A second copy, as a health check's home page would run one, stores nothing again.
  processRedisCron();
  for (const auto& [list, collection] : kinds) {
    EXPECT_EQ(mongoClient::testenv::StoredDocuments(collection + "20453710"
                                                                 "0")
                  .size(),
              2u);
  }
}

}  // namespace
}  // namespace sspmain
