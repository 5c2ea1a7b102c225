#include "ssp-main/jobs/cron.h"

#include <chrono>
#include <thread>

#include "ssp-main/jobs/five_minute_copy.h"
#include "ssp-main/jobs/hourly_rollup.h"
#include "ssp-main/jobs/quarter_hour_aggregation.h"
#include "ssp-main/jobs/vast_count_job.h"

namespace sspmain {

void RegisterJobs(Scheduler& schedule) {
  schedule.EveryMinutes(kQuarterHourJob.name, 15, processSspMongoCron);
  schedule.EveryMinutes(kFiveMinuteCopyJob, 5, processRedisCron);
  schedule.EveryHours(kHourlyRollupJob.name, 1, processSspMysqlCron);
  schedule.EveryHours(kVastCountJob.name, 1, processVastMongoCron);
}

void executeCronJob() {
  Scheduler& schedule = Schedule();
  RegisterJobs(schedule);
  schedule.Start();
  // The stop ends the schedule through the scheduler; this thread only has to stay.
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(24));
  }
}

}  // namespace sspmain
