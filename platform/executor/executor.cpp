/*
 * Runs posted tasks on a fixed set of worker threads that share one queue guarded by a mutex.
 * ready_ wakes the workers for new work or for the stop, and idle_ wakes Drain once nothing is
 * queued or running. Each task runs outside the lock under RunGuarded, so an escaping exception is
 * reported and the worker goes on.
 */
#include "platform/executor/executor.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace executor {

Executor::Executor(size_t threads) {
  // A count of 0 still gets one worker, so posted work is run.
  threads = std::max<size_t>(1, threads);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { Work(); });
  }
}

Executor::~Executor() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : threads_) {
    t.join();
  }
}

void Executor::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

bool Executor::Drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return idle_.wait_for(lock, limit, [this] { return queue_.empty() && running_ == 0; });
}

void Executor::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // Workers keep taking tasks after stopping_ is set and leave only on an empty queue, which is
    // how the destructor runs what is left.
    if (queue_.empty()) {
      return;  // stopping, and nothing is left to run
    }
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    RunGuarded(task);
    task = nullptr;  // what the task holds goes before it counts as done
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) {
      idle_.notify_all();
    }
  }
}

namespace {

void WriteFault(const char* what) {
  if (what != nullptr) {
    std::cerr << "background task failed: " << what << '\n';
  } else {
    std::cerr << "background task failed\n";
  }
}

}  // namespace

void RunGuarded(const std::function<void()>& task, const FaultReport& report) {
  try {
    task();
  } catch (const std::exception& e) {
    report ? report(e.what()) : WriteFault(e.what());
  } catch (...) {
    report ? report(nullptr) : WriteFault(nullptr);
  }
}

// Takes at least four threads, even where hardware_concurrency reports fewer or 0.
Executor& Background() {
  // Never destroyed: work may still be running while the process exits.
  static Executor* const shared = new Executor(std::max(4u, std::thread::hardware_concurrency()));
  return *shared;
}

}  // namespace executor
