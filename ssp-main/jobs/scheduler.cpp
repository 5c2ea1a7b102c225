#include "ssp-main/jobs/scheduler.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "ssp/logger/logger.h"

namespace sspmain {

namespace {

// A fault that escapes a job must not take the service down with it: it ends that run only.
void RunGuarded(const Scheduler::Job& job) {
  try {
    job();
  } catch (const std::exception& e) {
    logger::Stderr.Println("scheduled job failed:", e.what());
  } catch (...) {
    logger::Stderr.Println("scheduled job failed");
  }
}

void LaunchThread(Scheduler::Job job) {
  std::thread([job = std::move(job)] { RunGuarded(job); }).detach();
}

}  // namespace

Scheduler::Scheduler() : Scheduler(Options{}) {}

Scheduler::Scheduler(Options options) : options_(std::move(options)) {
  if (!options_.launch) {
    options_.launch = LaunchThread;
  }
  if (options_.tick <= std::chrono::milliseconds::zero()) {
    options_.tick = std::chrono::seconds(1);
  }
}

Scheduler::~Scheduler() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (ticker_.joinable()) {
    ticker_.join();
  }
}

Scheduler::TimePoint Scheduler::Now() const {
  return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
}

void Scheduler::Every(std::string name, std::chrono::seconds period, Job job) {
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
    for (Registered& r : jobs_) {
      if (r.entry.next <= now) {
        r.entry.next = now + r.entry.period;
        due.push_back(r.job);
      }
    }
  }
  for (Job& job : due) {
    options_.launch(std::move(job));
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
