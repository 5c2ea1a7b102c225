/*
 * Tests drive the Scheduler through FakeClock and call Tick themselves; each Tick launches the
 * jobs that are due and returns how many it launched. A launcher that calls the job inline makes
 * every run finish inside Tick, so the counts can be checked at once. A null launcher selects the
 * real one, whose runs go on by themselves and are awaited with WaitRuns. Start ticks on a thread
 * of its own, which the threaded test paces with a 5 ms third option.
 */
#include "ssp-main/jobs/scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ssp/logger/logger.h"
#include "tests/support/log_capture.h"

namespace sspmain {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// A clock that moves only when the test says so.
struct FakeClock {
  // A fixed point well past the epoch. fn captures `this`, so the FakeClock must outlive the
  // scheduler; each test declares it first so that it is destroyed last.
  Scheduler::TimePoint now{std::chrono::hours(1000)};
  wallclock::Clock fn() {
    return [this] { return now; };
  }
};

// Waits (without a time limit of its own that a slow machine could miss) until `ready` holds.
template <class Pred>
bool WaitFor(std::mutex& mu, std::condition_variable& cv, Pred ready) {
  std::unique_lock lock(mu);
  // The 30 s bound only keeps a hung test from blocking forever. The result is the predicate's
  // value, so false means the wait ran out.
  return cv.wait_for(lock, std::chrono::seconds(30), ready);
}

TEST(Scheduler, FirstRunComesOnePeriodAfterRegistration) {
  FakeClock clock;
  int runs = 0;
  // The launcher runs each job on the calling thread, so `runs` is already updated when Tick
  // returns.
  Scheduler s({clock.fn(), [&](Scheduler::Job job) { job(); }, std::chrono::seconds(1)});
  s.EveryMinutes("copy", 5, [&] { ++runs; });
  const auto start = clock.now;
  struct Step {
    Scheduler::TimePoint at;
    int launched;
  };
  // Trace: the run is due at start+5:00, and a second Tick at that same instant finds the next run
  // moved to 10:00. A launch at 10:01 sets the next run to 15:01, so 15:00 launches nothing and
  // 15:01 does.
  for (const Step& step :
       {Step{start, 0}, Step{start + minutes(4) + seconds(59), 0}, Step{start + minutes(5), 1},
        Step{start + minutes(5), 0}, Step{start + minutes(9) + seconds(59), 0},
        Step{start + minutes(10) + seconds(1), 1},
        // the next one counts from that launch, so runs drift, never bunch
        Step{start + minutes(15), 0}, Step{start + minutes(15) + seconds(1), 1}}) {
    clock.now = step.at;
    // The failure message shows the offset from the start in clock ticks.
    EXPECT_EQ(s.Tick(), step.launched) << (step.at - start).count();
  }
  EXPECT_EQ(runs, 3);
}

TEST(Scheduler, OverduePeriodsAreNotMadeUp) {
  FakeClock clock;
  int runs = 0;
  Scheduler s({clock.fn(), [&](Scheduler::Job job) { job(); }, std::chrono::seconds(1)});
  s.EveryMinutes("copy", 5, [&] { ++runs; });
  const auto start = clock.now;
  // Two hours are 24 periods overdue.
  clock.now = start + hours(2);
  EXPECT_EQ(s.Tick(), 1);
  EXPECT_EQ(s.Tick(), 0);
  // After the single launch, the next run is counted from the current time rather than from the
  // missed slots.
  EXPECT_EQ(s.Jobs()[0].next, clock.now + minutes(5));
  EXPECT_EQ(runs, 1);
}

TEST(Scheduler, KeepsJobsInRegistrationOrderWithTheirOwnPeriods) {
  FakeClock clock;
  std::vector<std::string> launched;
  Scheduler s({clock.fn(), [&](Scheduler::Job job) { job(); }, std::chrono::seconds(1)});
  s.EveryMinutes("quarter", 15, [&] { launched.push_back("quarter"); });
  s.EveryMinutes("five", 5, [&] { launched.push_back("five"); });
  s.EveryHours("hour", 1, [&] { launched.push_back("hour"); });
  const auto jobs = s.Jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].name, "quarter");
  EXPECT_EQ(jobs[0].period, minutes(15));
  EXPECT_EQ(jobs[1].period, minutes(5));
  EXPECT_EQ(jobs[2].period, hours(1));
  // After one hour, all three periods (15 min, 5 min and 1 h) are due together, and they launch in
  // registration order.
  clock.now += hours(1);
  EXPECT_EQ(s.Tick(), 3);
  EXPECT_EQ(launched, (std::vector<std::string>{"quarter", "five", "hour"}));
}

TEST(Scheduler, RunsOfOneJobOverlapOnTasksOfTheirOwn) {
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    int running = 0;
    int most = 0;
    bool release = false;
    int finished = 0;
  };
  auto shared = std::make_shared<Shared>();
  FakeClock clock;
  Scheduler s({clock.fn(), nullptr, std::chrono::seconds(1)});  // the real launcher
  s.EveryMinutes("slow", 5, [shared] {
    std::unique_lock lock(shared->mu);
    // `most` keeps the highest number of runs that were alive at once.
    shared->most = std::max(shared->most, ++shared->running);
    shared->cv.notify_all();
    shared->cv.wait(lock, [&] { return shared->release; });
    --shared->running;
    ++shared->finished;
    shared->cv.notify_all();
  });
  clock.now += minutes(5);
  ASSERT_EQ(s.Tick(), 1);  // returns at once: the run goes on by itself
  ASSERT_TRUE(WaitFor(shared->mu, shared->cv, [&] { return shared->running == 1; }));
  clock.now += minutes(5);
  // The first run is still blocked, yet the second Tick launches another run of the same job.
  ASSERT_EQ(s.Tick(), 1);
  EXPECT_TRUE(WaitFor(shared->mu, shared->cv, [&] { return shared->running == 2; }));
  {
    std::lock_guard lock(shared->mu);
    shared->release = true;
  }
  shared->cv.notify_all();
  EXPECT_TRUE(WaitFor(shared->mu, shared->cv, [&] { return shared->finished == 2; }));
  // Both runs were alive together, so a run does not wait for an earlier one of its job.
  EXPECT_EQ(shared->most, 2);
}

TEST(Scheduler, TicksOnAThreadOfItsOwnOnceStarted) {
  std::mutex mu;
  std::condition_variable cv;
  int runs = 0;
  // Atomic because the ticker thread reads the time while the test thread moves it.
  std::atomic<Scheduler::TimePoint> now{Scheduler::TimePoint(hours(1000))};
  {
    Scheduler s({[&] { return now.load(); }, [&](Scheduler::Job job) { job(); },
                 std::chrono::milliseconds(5)});
    s.EveryMinutes("copy", 5, [&] {
      std::lock_guard lock(mu);
      ++runs;
      cv.notify_all();
    });
    s.Start();
    s.Start();  // a second start adds no second ticker
    now = now.load() + minutes(5);
    EXPECT_TRUE(WaitFor(mu, cv, [&] { return runs == 1; }));
  }  // the ticker stops with the scheduler
  std::lock_guard lock(mu);
  EXPECT_EQ(runs, 1);
}

TEST(Scheduler, AFaultInAJobEndsOnlyThatRun) {
  testsupport::LogCapture err(logger::Stderr);
  std::mutex mu;
  std::condition_variable cv;
  bool second_ran = false;
  FakeClock clock;
  Scheduler s({clock.fn(), nullptr, std::chrono::seconds(1)});
  // The throwing job is registered first, so the next check shows that its exception does not keep
  // the later job from being launched.
  s.EveryMinutes("faulty", 5, [] { throw std::runtime_error("boom"); });
  s.EveryMinutes("fine", 5, [&] {
    std::lock_guard lock(mu);
    second_ran = true;
    cv.notify_all();
  });
  clock.now += minutes(5);
  EXPECT_EQ(s.Tick(), 2);
  EXPECT_TRUE(WaitFor(mu, cv, [&] { return second_ran; }));
  // WaitRuns returns true once every run has ended within the limit, including the one that threw.
  EXPECT_TRUE(s.WaitRuns(std::chrono::seconds(30)));
  EXPECT_NE(err.Text().find("scheduled job failed: boom"), std::string::npos) << err.Text();
}

TEST(Scheduler, AfterStopNoRunStartsAndTheRunningOneIsWaitedFor) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  int started = 0;
  FakeClock clock;
  Scheduler s({clock.fn(), nullptr, std::chrono::seconds(1)});  // the real launcher
  s.EveryMinutes("copy", 5, [&] {
    std::unique_lock lock(mu);
    ++started;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  clock.now += minutes(5);
  ASSERT_EQ(s.Tick(), 1);
  ASSERT_TRUE(WaitFor(mu, cv, [&] { return started == 1; }));
  s.Stop();
  // An hour would make the job due again, so the 0 from Tick comes from Stop alone.
  clock.now += hours(1);
  EXPECT_EQ(s.Tick(), 0) << "stopped: nothing is launched";
  // WaitRuns still waits for the run launched before Stop, and gives false when the limit passes
  // first.
  EXPECT_FALSE(s.WaitRuns(std::chrono::milliseconds(50))) << "the run still goes on";
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(s.WaitRuns(std::chrono::seconds(30)));
  std::lock_guard lock(mu);
  EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace sspmain
