/*
 * Tests the executor. Posted tasks run on pool threads and never on the caller. A throwing task
 * leaves later tasks running. Drain waits for tasks and anything they post, or gives up at its
 * time limit. Background always returns one shared instance.
 */
#include "platform/executor/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

namespace executor {
namespace {

TEST(Executor, RunsEveryPostedTaskOnItsThreads) {
  std::atomic<int> ran{0};
  std::latch done(200);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> on_caller{false};
  {
    Executor pool(4);
    for (int i = 0; i < 200; ++i) {
      pool.Post([&] {
        // on_caller only ever turns true. One task on the caller's thread marks the whole run,
        // whichever task runs last.
        on_caller = on_caller || std::this_thread::get_id() == caller;
        ++ran;
        done.count_down();
      });
    }
    // Waiting on the latch keeps the pool alive until all 200 tasks have counted down, so both
    // checks below see every task's effect.
    done.wait();
  }
  EXPECT_EQ(ran.load(), 200);
  EXPECT_FALSE(on_caller.load());
}

TEST(Executor, AThrowingTaskDoesNotStopTheOthers) {
  std::atomic<int> ran{0};
  {
    Executor pool(1);
    pool.Post([] { throw std::runtime_error("boom"); });
    pool.Post([&] { ++ran; });
  }  // the destructor runs what is queued before joining
  EXPECT_EQ(ran.load(), 1);
}

TEST(Executor, DrainReturnsOnceEveryTaskAndWhatItPostedHasRun) {
  Executor pool(2);
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) {
    pool.Post([&] {
      ++ran;
      pool.Post([&] { ++ran; });  // posted by a task: drained too
    });
  }
  EXPECT_TRUE(pool.Drain(std::chrono::seconds(30)));
  EXPECT_EQ(ran.load(), 100);
  EXPECT_TRUE(pool.Drain(std::chrono::milliseconds(0))) << "idle: at once";
}

TEST(Executor, DrainGivesUpAtItsLimitWhileATaskRuns) {
  Executor pool(1);
  std::latch release(1);
  pool.Post([&] { release.wait(); });
  // The pool's single thread is blocked on release, so a 50 ms Drain must time out. Once release
  // is counted down, the second Drain can finish.
  EXPECT_FALSE(pool.Drain(std::chrono::milliseconds(50)));
  release.count_down();
  EXPECT_TRUE(pool.Drain(std::chrono::seconds(30)));
}

TEST(Executor, BackgroundIsOneSharedInstance) {
  EXPECT_EQ(&Background(), &Background());
  std::latch done(1);
  Background().Post([&] { done.count_down(); });
  done.wait();
}

}  // namespace
}  // namespace executor
