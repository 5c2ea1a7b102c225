/*
 * Runs handler jobs on a bounded set of threads that share one mutex guarding the idle stack, the
 * waiting queue, the worker list and the stopping flag. Submit hands a job to the most recently
 * idled worker, starts a worker while below the limit, or queues the job. Each worker runs its own
 * job, then the oldest waiting one, and otherwise parks on the idle stack. The destructor calls
 * Stop, which joins every thread.
 */
#include "platform/http/worker_pool.h"

#include <exception>
#include <string>

#include "ssp/logger/logger.h"

namespace http {

WorkerPool::WorkerPool(int max) : max_(max < 1 ? 1 : max) {}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Submit(std::shared_ptr<HandlerJob> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) {
    return;
  }
  if (!idle_.empty()) {
    Worker* worker = idle_.back();
    idle_.pop_back();
    worker->job = std::move(job);
    // Unlocking before the notify lets the woken worker take the mutex at once.
    lock.unlock();
    worker->wake.notify_one();
    return;
  }
  if (static_cast<int>(workers_.size()) < max_ && StartWorker(job)) {
    return;
  }
  waiting_.push_back(std::move(job));
}

bool WorkerPool::StartWorker(std::shared_ptr<HandlerJob>& job) {
  try {
    // Reserving first means the push_back after the thread starts needs no reallocation, so a
    // running thread is never left without an owner.
    workers_.reserve(workers_.size() + 1);
    auto worker = std::make_unique<Worker>();
    Worker* self = worker.get();
    self->job = std::move(job);
    try {
      self->thread = std::thread([this, self] { Work(self); });
    } catch (...) {
      // The job goes back to the caller, so Submit queues it instead.
      job = std::move(self->job);
      throw;
    }
    workers_.push_back(std::move(worker));
    return true;
  } catch (const std::exception& fault) {
    // Out of threads or memory: the job waits for a running worker instead.
    auto now = std::chrono::steady_clock::now();
    if (now - last_failure_log_ >= std::chrono::seconds(1)) {
      last_failure_log_ = now;
      logger::Stderr.Println(std::string("http: cannot start a handler thread: ") + fault.what());
    }
    return false;
  }
}

void WorkerPool::Work(Worker* self) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    if (!self->job && !waiting_.empty()) {
      self->job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    if (self->job) {
      std::shared_ptr<HandlerJob> job = std::move(self->job);
      lock.unlock();
      try {
        job->RunHandler();
      } catch (const std::exception& fault) {
        // Out of memory while answering, most likely: that connection is gone, the others go on.
        logger::Stderr.Println(std::string("http: fault serving a connection: ") + fault.what());
      } catch (...) {
        logger::Stderr.Println("http: fault serving a connection: unknown fault");
      }
      // The job is released before relocking, so its destructor runs without the mutex held.
      job.reset();
      lock.lock();
      continue;
    }
    if (stopping_) {
      return;
    }
    idle_.push_back(self);
    self->wake.wait(lock, [&] { return self->job || stopping_; });
  }
}

void WorkerPool::Stop() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      return;
    }
    stopping_ = true;
    waiting_.clear();
    for (Worker* worker : idle_) {
      worker->wake.notify_one();
    }
    idle_.clear();
    // Workers are taken out under the lock and joined after it, since a finishing worker needs the
    // mutex to see stopping_ and return.
    workers.swap(workers_);
  }
  for (auto& worker : workers) {
    worker->thread.join();
  }
}

}  // namespace http
