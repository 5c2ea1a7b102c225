#include "ssp-main/jobs/cron.h"

#include <chrono>
#include <thread>

#include "ssp-main/jobs/hourly_rollup.h"
#include "ssp-main/jobs/quarter_hour_aggregation.h"
#include "ssp-main/jobs/vast_count_job.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {

void RegisterJobs(Scheduler& schedule) {
  schedule.EveryMinutes("processSspMongoCron", 15, processSspMongoCron);
  schedule.EveryMinutes("processRedisCron", 5, processRedisCron);
  schedule.EveryHours("processSspMysqlCron", 1, processSspMysqlCron);
  schedule.EveryHours("processVastMongoCron", 1, processVastMongoCron);
}

void executeCronJob() {
  Scheduler& schedule = Schedule();
  RegisterJobs(schedule);
  schedule.Start();
  // Nothing ever stops the schedule.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(24));
  }
}

void processRedisCron() {
  // One clock reading names the lists of all three moves.
  const std::string suffix =
      mongoClient::FiveMinuteSuffix(mongoClient::LocalTime(mongoClient::Now()));
  mongoClient::MongoRequestMove(suffix);
  mongoClient::MongoResponseMove(suffix);
  mongoClient::MongoWinMove(suffix);
}

}  // namespace sspmain
