#include "ssp-main/jobs/five_minute_copy.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "ssp-main/jobs/job_time.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {

namespace {

// The copy that runs in this process, if any. A caller that finds one running waits for it to
// end instead of starting another: a second copy would find nothing the first one leaves, and
// a crowd of home page requests would otherwise pile copies onto Redis and MongoDB.
std::mutex copy_mu;
std::condition_variable copy_done;
bool copy_running = false;

}  // namespace

void processRedisCron() { runRedisCron(wallclock::Now); }

void runRedisCron(const wallclock::Clock& now) {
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
  const std::string suffix = CopiedListSuffix(mongoClient::LocalTime(now()));
  mongoClient::MongoRequestMove(suffix, now);
  mongoClient::MongoResponseMove(suffix, now);
  mongoClient::MongoWinMove(suffix, now);
}

std::string CopiedListSuffix(const std::tm& local) {
  return mongoClient::Suffix(local, GetMinalt(local.tm_min));
}

}  // namespace sspmain
