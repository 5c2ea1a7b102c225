#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace http {

// The threads that run the server's event loop. Handlers run on them and block, so one more
// thread is started whenever every running one is inside a handler, up to `max`; past that,
// complete requests wait for a thread. A thread that cannot be started is logged and the server
// goes on with the threads it has.
class ServerThreads {
 public:
  ServerThreads(std::function<void()> loop, int max);
  ServerThreads(const ServerThreads&) = delete;
  ServerThreads& operator=(const ServerThreads&) = delete;

  // Runs the loop on the calling thread (counted as one of the pool) after starting `initial`
  // - 1 more, and returns once every thread's loop has returned.
  void Run(int initial);
  // Counts the thread that holds it as busy (in a handler, or waiting on its connection itself)
  // for as long as it lives, so that no way out, a throw included, leaves a thread counted busy.
  class Busy {
   public:
    explicit Busy(ServerThreads& threads) : threads_(threads) { threads_.EnterHandler(); }
    ~Busy() { threads_.LeaveHandler(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

   private:
    ServerThreads& threads_;
  };

  // Threads counted busy now.
  int busy() const { return busy_.load(std::memory_order_relaxed); }

 private:
  void EnterHandler();
  void LeaveHandler() { busy_.fetch_sub(1, std::memory_order_relaxed); }
  void Add();

  std::function<void()> loop_;
  int max_;
  std::atomic<int> running_{0};
  std::atomic<int> busy_{0};
  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
  std::chrono::steady_clock::time_point last_failure_log_{};
};

}  // namespace http
