/*
 * Runs the same loop on a pool of threads that grows while handlers keep threads busy. Run makes
 * its caller the first thread and starts the others. When the caller's loop returns, Run closes
 * the pool and joins every thread it started. running_ counts live threads including the caller.
 * Under mutex_, closed_ stops Add once joining has begun.
 */
#include "platform/http/server_threads.h"

#include <exception>
#include <string>

#include "platform/http/error_log.h"

namespace http {

ServerThreads::ServerThreads(std::function<void()> loop, int max)
    : loop_(std::move(loop)), max_(max < 1 ? 1 : max) {}

void ServerThreads::Run(int initial) {
  running_.fetch_add(1);
  // i starts at 1 because the caller is the first thread: initial 4 starts 3 more, always within
  // max_.
  for (int i = 1; i < initial && i < max_; ++i) {
    Add();
  }
  loop_();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  running_.fetch_sub(1);
}

void ServerThreads::EnterHandler() {
  int busy = busy_.fetch_add(1, std::memory_order_relaxed) + 1;
  // A new thread is added only when every running thread is busy and busy is still below max_.
  if (busy >= running_.load(std::memory_order_relaxed) && busy < max_) {
    Add();
  }
}

void ServerThreads::Add() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_ || running_.load() >= max_) {
    return;
  }
  try {
    threads_.emplace_back(loop_);
    running_.fetch_add(1);
  } catch (const std::exception& fault) {
    // Out of threads or memory: the requests wait for the running threads instead.
    auto now = std::chrono::steady_clock::now();
    if (now - last_failure_log_ >= std::chrono::seconds(1)) {
      last_failure_log_ = now;
      LogError(std::string("http: cannot start a server thread: ") + fault.what());
    }
  }
}

}  // namespace http
