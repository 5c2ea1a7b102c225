/*
 * Checks that RegisterJobs puts exactly four named jobs on a Scheduler, in a fixed order and each
 * with its period.
 */
#include "ssp-main/jobs/cron.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sspmain {
namespace {

TEST(ExecuteCronJob, RegistersTheScheduleInItsOrder) {
  Scheduler schedule;
  RegisterJobs(schedule);
  const auto jobs = schedule.Jobs();
  // Periods are compared as std::chrono::seconds: minutes(15) converts to 900 s and hours(1) to
  // 3600 s.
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

}  // namespace
}  // namespace sspmain
