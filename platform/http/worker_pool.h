#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace http {

// Work handed to a worker: one complete request's handler and answer.
class HandlerJob {
 public:
  virtual ~HandlerJob() = default;
  virtual void RunHandler() = 0;
};

// The threads that run handlers, which block (Redis, DSP round trips). A job goes to the worker
// that went idle last, so a busy connection keeps meeting the same thread and its warm caches;
// with none idle a new worker starts, up to `max`, and past that jobs wait in turn. A worker that
// cannot be started is logged and the job waits for a running one.
class WorkerPool {
 public:
  explicit WorkerPool(int max);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::shared_ptr<HandlerJob> job);
  // Lets the running jobs end, then joins every worker; later jobs are dropped.
  void Stop();

 private:
  struct Worker {
    std::condition_variable wake;
    std::shared_ptr<HandlerJob> job;
    std::thread thread;
  };
  void Work(Worker* self);
  bool StartWorker(std::shared_ptr<HandlerJob>& job);

  int max_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;  // the last to go idle at the back
  std::deque<std::shared_ptr<HandlerJob>> waiting_;
  std::chrono::steady_clock::time_point last_failure_log_{};
};

}  // namespace http
