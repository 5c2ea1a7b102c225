/*
 * Blocks the stop signals and takes them with sigwait, then stops in a fixed order: new job runs,
 * the HTTP server, the background executor, running jobs, idle Redis connections. The server and
 * executor steps each get the full bound from settings. The job wait gets only what remains of a
 * deadline set when the stop began. A detached thread waits for a second signal and ends the
 * process with status 1 at once.
 */
#include "ssp-main/stop.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/executor/executor.h"
#include "platform/settings/settings.h"
#include "ssp-main/jobs/scheduler.h"
#include "ssp/logger/logger.h"
#include "ssp/redisClient/redis_client.h"

namespace sspmain {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kForcedExit = 1;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

std::string SignalName(int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// A second signal means the stop takes too long for whoever sent it.
void ExitOnNextSignal() {
  std::thread([] {
    const int signal = WaitForStopSignal();
    logger::LogAndStderr(SignalName(signal) + " again: exiting at once");
    std::_Exit(kForcedExit);
  }).detach();
}

std::string Ms(milliseconds bound) { return std::to_string(bound.count()) + " ms"; }

}  // namespace

void HoldStopSignals() {
  const sigset_t set = StopSignals();
  // This blocks the signals only in the calling thread. Threads started afterwards inherit the
  // mask.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForStopSignal() {
  const sigset_t set = StopSignals();
  int signal = 0;
  // sigwait returns nonzero only on failure, so the loop retries until it takes a signal.
  while (sigwait(&set, &signal) != 0) {
  }
  return signal;
}

int StopService(http::Server& server, int signal) {
  // This is started first, so a second signal during any later step ends the process.
  ExitOnNextSignal();
  const milliseconds bound(settings::Get().stop_timeout_ms);
  // Example: with a 10000 ms bound, if the server and executor steps take 7000 ms, the jobs get
  // 3000 ms. Past the deadline the wait is clamped to zero.
  const Clock::time_point jobs_deadline = Clock::now() + bound;
  logger::LogAndStderr("Stopping on " + SignalName(signal) + ": finishing the requests in flight");
  // Scheduling stops before the server drains, so no job run starts during the later steps.
  Schedule().Stop();
  // Each step says how it ended, in one line.
  logger::LogAndStderr(server.Shutdown(bound)
                           ? "Stop: the requests in flight were answered"
                           : "Stop: requests still running after " + Ms(bound) + " were cut");
  // The after-answer work of every connection ran as it closed; what is left is queued here.
  logger::LogAndStderr(executor::Background().Drain(bound)
                           ? "Stop: the background pushes were sent"
                           : "Stop: background work still running after " + Ms(bound) +
                                 " was left");
  const auto jobs_left = std::chrono::duration_cast<milliseconds>(
      std::max(jobs_deadline - Clock::now(), Clock::duration::zero()));
  logger::LogAndStderr(Schedule().WaitRuns(jobs_left)
                           ? "Stop: the job runs ended"
                           : "Stop: job runs still going after " + Ms(bound) + " were left");
  redisClient::Shared().CloseIdle();
  logger::LogAndStderr("Stop: the idle Redis connections were closed");
  logger::LogAndStderr("Stopped");
  return 0;
}

}  // namespace sspmain
