#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/wall_clock.h"

// The in-process interval scheduler of the reporting jobs. A job registered with a period first
// runs one period after registration; the scheduler looks at its jobs once a tick (a second)
// and launches every due job on a task of its own without waiting for it, so runs of different
// jobs, and of the same job, may overlap. Overdue periods are not made up: a due job runs once
// and its next run is one period after that launch.

namespace sspmain {

class Scheduler {
 public:
  using Job = std::function<void()>;
  using TimePoint = wallclock::TimePoint;
  using Launch = std::function<void(Job)>;

  struct Options {
    wallclock::Clock clock;  // wallclock::Steady() when empty
    Launch launch;           // a detached thread per run when empty
    std::chrono::milliseconds tick{1000};
  };

  struct Entry {
    std::string name;
    std::chrono::seconds period;
    TimePoint next;
  };

  Scheduler();
  explicit Scheduler(Options options);
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  // Stops the ticking; runs already launched go on.
  ~Scheduler();

  // Runs `job` every `period` (at least a second), the first time one period from now.
  void Every(std::string name, std::chrono::seconds period, Job job);
  void EveryMinutes(std::string name, int minutes, Job job);
  void EveryHours(std::string name, int hours, Job job);

  // One look at the jobs: launches every job whose time has come; returns how many.
  int Tick();

  // Ticks on a thread of its own until Stop or the scheduler goes away. Later calls do nothing.
  void Start();

  // No run starts after this; runs already launched go on. For the service's stop.
  void Stop();
  // Waits until every launched run has ended; false when `limit` passed first.
  bool WaitRuns(std::chrono::milliseconds limit);

  // The registered jobs, in registration order.
  std::vector<Entry> Jobs() const;

 private:
  struct Registered {
    Entry entry;
    Job job;
  };
  // Shared with the runs, which may outlive the scheduler.
  struct Runs {
    std::mutex mu;
    std::condition_variable ended;
    int running = 0;
  };
  struct RunEnd;

  TimePoint Now() const;
  void Loop();

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::vector<Registered> jobs_;
  bool stopping_ = false;
  std::thread ticker_;
  std::shared_ptr<Runs> runs_ = std::make_shared<Runs>();
};

// The process-wide scheduler; it lives until the process ends.
Scheduler& Schedule();

}  // namespace sspmain
