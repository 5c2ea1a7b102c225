/*
 * Checks AfterAnswer, a per-thread scope that holds posted work until it is run. While a scope is
 * open on a thread, Post queues work on it; Run drains the queue on the calling thread in posting
 * order, including work that running tasks post, and the scope's end runs whatever is left. A
 * nested scope takes new posts until it closes, after which the outer one is open again. Outside
 * any scope, or from another thread, posted work goes to a background executor.
 */
#include "platform/executor/after_answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace executor {
namespace {

TEST(AfterAnswer, PostedWorkWaitsForTheScopeAndRunsInOrderOnItsThread) {
  std::vector<std::string> ran;
  const auto caller = std::this_thread::get_id();
  // Stays true only if every task runs on the test's own thread.
  bool on_caller = true;
  EXPECT_FALSE(AfterAnswer::Open());
  {
    AfterAnswer scope;
    EXPECT_TRUE(AfterAnswer::Open());
    for (std::string name : {"a", "b", "c"}) {
      // name is captured by value, so each task pushes its own letter after the loop variable is
      // gone.
      AfterAnswer::Post([&, name] {
        on_caller = on_caller && std::this_thread::get_id() == caller;
        ran.push_back(name);
      });
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(scope.Empty());
    scope.Run();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(scope.Empty());
    // Posted after Run, so only the scope's end can run it.
    AfterAnswer::Post([&] { ran.push_back("left"); });
  }  // the scope's end runs what is left
  EXPECT_FALSE(AfterAnswer::Open());
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "left"}));
  EXPECT_TRUE(on_caller);
}

TEST(AfterAnswer, WorkPostedByATaskRunsInTheSamePass) {
  std::vector<int> ran;
  AfterAnswer scope;
  AfterAnswer::Post([&] {
    ran.push_back(1);
    // Work posted from inside a running task joins the same queue behind what is already queued,
    // giving the order 1, 2, 3, 4.
    AfterAnswer::Post([&] {
      ran.push_back(3);
      AfterAnswer::Post([&] { ran.push_back(4); });
    });
  });
  AfterAnswer::Post([&] { ran.push_back(2); });
  scope.Run();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(scope.Empty());
}

TEST(AfterAnswer, AThrowingTaskDoesNotStopTheOthers) {
  std::vector<int> ran;
  AfterAnswer scope;
  AfterAnswer::Post([&] { ran.push_back(1); });
  // A standard exception and a thrown int are both caught, and the tasks after them still run.
  AfterAnswer::Post([] { throw std::runtime_error("boom"); });
  AfterAnswer::Post([] { throw 7; });
  AfterAnswer::Post([&] { ran.push_back(2); });
  scope.Run();
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(AfterAnswer, NestedScopeKeepsItsOwnWork) {
  std::vector<std::string> ran;
  AfterAnswer outer;
  AfterAnswer::Post([&] { ran.push_back("outer"); });
  {
    AfterAnswer inner;
    AfterAnswer::Post([&] { ran.push_back("inner"); });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"inner"}));
  EXPECT_TRUE(AfterAnswer::Open());
  outer.Run();
  EXPECT_EQ(ran, (std::vector<std::string>{"inner", "outer"}));
}

TEST(AfterAnswer, OutsideAnyScopeWorkGoesToTheBackgroundExecutor) {
  std::promise<std::thread::id> ran_on;
  AfterAnswer::Post([&] { ran_on.set_value(std::this_thread::get_id()); });
  auto future = ran_on.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Running on a thread other than the test's shows the work went to the background executor.
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(AfterAnswer, AScopeCatchesOnlyItsOwnThreadsWork) {
  AfterAnswer scope;
  std::promise<void> ran;
  std::thread([&] {
    // The other thread has no scope open, so its post goes to the background executor and this
    // scope stays empty.
    EXPECT_FALSE(AfterAnswer::Open());
    AfterAnswer::Post([&] { ran.set_value(); });
  }).join();
  EXPECT_TRUE(scope.Empty());
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace executor
