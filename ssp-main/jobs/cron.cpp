#include "ssp-main/jobs/cron.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock/wall_clock.h"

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

namespace {

// The copy that runs in this process, if any. A caller that finds one running waits for it to
// end instead of starting another: a second copy would find nothing the first one leaves, and
// a crowd of home page requests would otherwise pile copies onto Redis and MongoDB.
std::mutex copy_mu;
std::condition_variable copy_done;
bool copy_running = false;

}  // namespace

void processRedisCron() { runRedisCron(wallclock::Now); }

void runRedisCron(const mongoClient::Clock& now) {
  std::unique_lock lock(copy_mu);
  if (copy_running) {
    copy_done.wait(lock, [] { return !copy_running; });
    return;
  }
  copy_running = true;
  lock.unlock();
  struct Done {
    ~Done() {
      {
        std::lock_guard relock(copy_mu);
        copy_running = false;
      }
      copy_done.notify_all();
    }
  } done;
  // One clock reading names the lists of all three moves.
  const std::string suffix = mongoClient::FiveMinuteSuffix(mongoClient::LocalTime(now()));
  mongoClient::MongoRequestMove(suffix, now);
  mongoClient::MongoResponseMove(suffix, now);
  mongoClient::MongoWinMove(suffix, now);
}

}  // namespace sspmain
