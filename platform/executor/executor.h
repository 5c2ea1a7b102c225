#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace executor {

// A fixed set of threads running posted work in arrival order. For work nobody waits for (win
// records, VAST documents) so that no caller starts a thread of its own per item.
class Executor {
 public:
  explicit Executor(size_t threads);
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;
  // Runs what is still queued, then joins the threads.
  ~Executor();

  // Queues `task`. A task should handle its own failures; an exception that escapes one is
  // written to standard error and the thread goes on.
  void Post(std::function<void()> task);

  // Waits until nothing is queued or running: every task posted before the call has run, and
  // so has whatever tasks posted meanwhile. False when `limit` passed first. The service's stop
  // waits here for the last pushes; tests wait here instead of polling for their effects.
  bool Drain(std::chrono::milliseconds limit);

 private:
  void Work();

  std::mutex mu_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Told of an exception that escaped a task: its what(), or null when it was no std::exception.
using FaultReport = std::function<void(const char* what)>;

// Runs `task`; an exception that escapes it is handed to `report`, by default written to
// standard error.
void RunGuarded(const std::function<void()>& task, const FaultReport& report = nullptr);

// The process-wide background executor; it lives until the process ends.
Executor& Background();

}  // namespace executor
