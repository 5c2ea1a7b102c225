/*
 * Runs registered jobs on fixed periods. The ticker thread started by Start wakes every tick and
 * calls Tick. Under the lock, Tick picks each job whose next time has passed, moves that time to
 * one period after now, and counts the job as running before launching it. Each run holds a RunEnd
 * that counts it down and wakes WaitRuns at zero, while RunGuarded catches and logs its faults.
 * Stop only ends ticking; runs already launched go on.
 */
#include "ssp-main/jobs/scheduler.h"

#include <algorithm>
#include <utility>

#include "platform/executor/executor.h"
#include "ssp/logger/logger.h"

namespace sspmain {

namespace {

// A fault that escapes a job must not take the service down with it: it ends that run only.
void TellJobFault(const char* what) {
  if (what != nullptr) {
    logger::Stderr.Println("scheduled job failed:", logger::Shown(what));
  } else {
    logger::Stderr.Println("scheduled job failed");
  }
}

// The default launcher gives each run its own detached thread, so WaitRuns is the only way to wait
// for runs.
void LaunchThread(Scheduler::Job job) { std::thread(std::move(job)).detach(); }

}  // namespace

struct Scheduler::RunEnd {
  // Shared with every launched run, so the count stays alive even if a detached run ends after the
  // Scheduler.
  std::shared_ptr<Runs> runs;
  ~RunEnd() {
    std::lock_guard lock(runs->mu);
    if (--runs->running == 0) {
      runs->ended.notify_all();
    }
  }
};

Scheduler::Scheduler() : Scheduler(Options{}) {}

Scheduler::Scheduler(Options options) : options_(std::move(options)) {
  if (!options_.clock) {
    options_.clock = wallclock::Steady();
  }
  if (!options_.launch) {
    options_.launch = LaunchThread;
  }
  if (options_.tick <= std::chrono::milliseconds::zero()) {
    options_.tick = std::chrono::seconds(1);
  }
}

Scheduler::~Scheduler() { Stop(); }

void Scheduler::Stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joining from the ticker's own thread would throw, which can happen when a launcher runs a job
  // inline and that job calls Stop.
  if (ticker_.joinable() && ticker_.get_id() != std::this_thread::get_id()) {
    ticker_.join();
  }
}

bool Scheduler::WaitRuns(std::chrono::milliseconds limit) {
  std::unique_lock lock(runs_->mu);
  return runs_->ended.wait_for(lock, limit, [this] { return runs_->running == 0; });
}

Scheduler::TimePoint Scheduler::Now() const { return options_.clock(); }

void Scheduler::Every(std::string name, std::chrono::seconds period, Job job) {
  // Periods under one second become one second, and the first run comes one period after
  // registration rather than at once.
  period = std::max(period, std::chrono::seconds(1));
  const TimePoint first = Now() + period;
  std::lock_guard lock(mu_);
  jobs_.push_back(Registered{Entry{std::move(name), period, first}, std::move(job)});
}

void Scheduler::EveryMinutes(std::string name, int minutes, Job job) {
  Every(std::move(name), std::chrono::minutes(minutes), std::move(job));
}

void Scheduler::EveryHours(std::string name, int hours, Job job) {
  Every(std::move(name), std::chrono::hours(hours), std::move(job));
}

int Scheduler::Tick() {
  const TimePoint now = Now();
  std::vector<Job> due;
  {
    std::lock_guard lock(mu_);
    if (stopping_) {
      return 0;
    }
    for (Registered& r : jobs_) {
      if (r.entry.next <= now) {
        // The next time counts from this tick, not from the missed time. With a period of 60 s,
        // next at 100 and now at 250, the job runs once and is next due at 310.
        r.entry.next = now + r.entry.period;
        due.push_back(r.job);
      }
    }
    // Counted before the stop can look, so that it waits for them.
    std::lock_guard runs_lock(runs_->mu);
    runs_->running += static_cast<int>(due.size());
  }
  for (Job& job : due) {
    options_.launch([job = std::move(job), runs = runs_] {
      RunEnd end{runs};  // counted down once the run is over, its fault logged
      executor::RunGuarded(job, TellJobFault);
    });
  }
  return static_cast<int>(due.size());
}

void Scheduler::Start() {
  std::lock_guard lock(mu_);
  if (ticker_.joinable() || stopping_) {
    return;
  }
  ticker_ = std::thread([this] { Loop(); });
}

void Scheduler::Loop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    // This returns true only once stopping_ is set, so a stop during the wait ends the loop
    // without a further tick.
    if (wake_.wait_for(lock, options_.tick, [this] { return stopping_; })) {
      return;
    }
    lock.unlock();
    Tick();
    lock.lock();
  }
}

std::vector<Scheduler::Entry> Scheduler::Jobs() const {
  std::lock_guard lock(mu_);
  std::vector<Entry> out;
  out.reserve(jobs_.size());
  for (const Registered& r : jobs_) {
    out.push_back(r.entry);
  }
  return out;
}

Scheduler& Schedule() {
  static Scheduler* const shared = new Scheduler();  // never destroyed: it runs until exit
  return *shared;
}

}  // namespace sspmain
