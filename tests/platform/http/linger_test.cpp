// The serving thread's wait for a keep-alive connection's next request (the linger): requests
// back to back, after the linger ran out, pipelined, stalled, abandoned, and Stop() meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/executor/after_answer.h"
#include "platform/http/server.h"
#include "tests/support/http_client.h"
#include "tests/support/raw_client.h"

namespace {

using testsupport::RawClient;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Answers with the request's path.
void EchoPath(http::ResponseWriter& w, const http::Request& r) { w.Write(r.path); }

// A bare GET head with only a Host field and no Connection field, so the connection stays open:
// Get("/p3") is "GET /p3 HTTP/1.1\r\nHost: x\r\n\r\n".
std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

class LingerTest : public ::testing::Test {
 protected:
  // Binds to port 0 so the kernel picks a free port, read back with Port(); a Listen result of
  // nullopt counts as success. It replaces server_, so tests stop the old server first.
  void StartWith(http::ServerOptions options, http::Handler handler = EchoPath) {
    server_ = std::make_unique<http::Server>(std::move(handler), options);
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    server_->Start();
  }
  std::unique_ptr<http::Server> server_;
};

TEST_F(LingerTest, RequestsBackToBackAndAfterTheLingerRanOutAreAnsweredInOrder) {
  // At once, while the thread may still linger; only after the connection was handed back to the
  // event loop; or the two in turn.
  enum class Next { kAtOnce, kAfterTheLinger, kAlternating };
  struct Case {
    const char* name;
    int linger_ms;
    Next next;  // when the next request follows an answer
  };
  // 1000 ms keeps all eight requests inside the linger, 0 ms hands the connection back after each
  // answer, and 1 ms plus waiting for the hand-back puts requests after the linger.
  for (Case c : {Case{"lingering", 1000, Next::kAtOnce}, Case{"no linger", 0, Next::kAtOnce},
                 Case{"after the linger", 1, Next::kAfterTheLinger},
                 Case{"alternating", 1, Next::kAlternating}}) {
    SCOPED_TRACE(c.name);
    http::ServerOptions options;
    options.linger = milliseconds(c.linger_ms);
    StartWith(options);
    testsupport::HttpConnection connection(server_->Port());
    ASSERT_TRUE(connection.connected());
    std::uint32_t seen = server_->HandBacks();
    for (int i = 0; i < 8; ++i) {
      // With kAlternating, odd rounds wait: requests 1, 3, 5 and 7 follow a hand-back, and 2, 4
      // and 6 do not. Round 0 never waits, as nothing has been answered yet.
      if (i > 0 && (c.next == Next::kAfterTheLinger || (c.next == Next::kAlternating && i % 2))) {
        server_->WaitForHandBacks(seen);  // the linger ran out: back in the event loop
      }
      seen = server_->HandBacks();
      std::string path = "/" + std::to_string(i);
      auto answer = connection.Send("GET", path);
      ASSERT_TRUE(answer) << i;
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, path);
    }
    server_->Stop();
  }
}

TEST_F(LingerTest, PipelinedRequestsInOneWriteAreAnsweredInOrder) {
  for (int linger_ms : {0, 1000}) {
    SCOPED_TRACE(linger_ms);
    http::ServerOptions options;
    options.linger = milliseconds(linger_ms);
    StartWith(options);
    RawClient client(server_->Port());
    ASSERT_TRUE(client.connected());
    std::string all;
    std::string expected;
    for (int i = 0; i < 20; ++i) {
      all += Get("/p" + std::to_string(i));
    }
    ASSERT_TRUE(client.Send(all));
    ASSERT_TRUE(client.ReceiveUntil("/p19"));
    // Each body, with its head's closing empty line in front, is searched for from just past the
    // previous one, so "/p1" must come after "/p0"; an answer out of order fails.
    size_t at = 0;
    for (int i = 0; i < 20; ++i) {
      std::string body = "\r\n\r\n/p" + std::to_string(i);
      size_t found = client.received().find(body, at);
      ASSERT_NE(found, std::string::npos) << i;
      at = found + body.size();
    }
    // No status line after the twentieth body: exactly twenty answers.
    EXPECT_EQ(client.received().find("HTTP/1.1 200", at), std::string::npos);
    server_->Stop();
  }
}

TEST_F(LingerTest, HalfAHeadStalledPastTheLingerIsCutAtTheHeaderTimeout) {
  http::ServerOptions options;
  options.linger = milliseconds(20);
  // The 20 ms linger ends long before the 200 ms header timeout, so the half head must be cut by
  // the header timeout; a cut at the linger's end would fail the time check below.
  options.header_timeout = milliseconds(200);
  StartWith(options);
  RawClient stalled(server_->Port());
  ASSERT_TRUE(stalled.Send(Get("/first")));
  ASSERT_TRUE(stalled.ReceiveUntil("/first"));
  // Within the linger: part of the next head, then nothing.
  ASSERT_TRUE(stalled.Send("GET /second HTTP/1.1\r\nHo"));
  auto began = Clock::now();
  // Another client is served while the stalled one waits.
  auto other = testsupport::HttpCall(server_->Port(), "GET", "/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "/other");
  EXPECT_TRUE(stalled.ClosedWithin(std::chrono::seconds(10)));
  EXPECT_GE(Clock::now() - began, milliseconds(150));
  EXPECT_EQ(stalled.received().find("/second"), std::string::npos);
}

TEST_F(LingerTest, AClientClosingWhileTheThreadLingersLeavesOthersServed) {
  http::ServerOptions options;
  options.linger = std::chrono::seconds(10);
  options.threads = 2;
  StartWith(options);
  for (int i = 0; i < 4; ++i) {
    RawClient leaving(server_->Port());
    ASSERT_TRUE(leaving.Send(Get("/bye")));
    ASSERT_TRUE(leaving.ReceiveUntil("/bye"));
    leaving.Close();
    auto other = testsupport::HttpCall(server_->Port(), "GET", "/other" + std::to_string(i));
    ASSERT_TRUE(other) << i;
    EXPECT_EQ(other->body, "/other" + std::to_string(i));
  }
}

TEST_F(LingerTest, StopDoesNotWaitForALingeringThread) {
  http::ServerOptions options;
  options.linger = std::chrono::seconds(10);
  StartWith(options);
  RawClient idle(server_->Port());
  ASSERT_TRUE(idle.Send(Get("/once")));
  ASSERT_TRUE(idle.ReceiveUntil("/once"));
  auto began = Clock::now();
  // Stop runs on its own thread, so one stuck behind the 10-second linger shows as a 5-second
  // timeout; wait() then makes sure it has returned before the time is read.
  auto stopped = std::async(std::launch::async, [this] { server_->Stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  stopped.wait();
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(5)));
}

TEST_F(LingerTest, WorkPostedByAHandlerRunsOnItsThreadInOrderAfterTheAnswerIsOut) {
  std::promise<void> answered;
  std::shared_future<void> client_has_answer = answered.get_future().share();
  std::mutex mutex;
  std::vector<std::string> order;
  std::thread::id handler_thread;
  // Starts true and is ANDed by each task, so one task on any other thread makes it false.
  bool tasks_on_handler_thread = true;
  bool task_saw_answer = false;
  std::promise<void> done;
  http::ServerOptions options;
  options.linger = milliseconds(1);
  StartWith(options, [&](http::ResponseWriter& w, const http::Request& r) {
    handler_thread = std::this_thread::get_id();
    for (std::string name : {"a", "b", "c"}) {
      // name is copied into each task; the rest is captured by reference, which holds because the
      // test waits on done before its locals end.
      executor::AfterAnswer::Post([&, name] {
        std::lock_guard<std::mutex> lock(mutex);
        tasks_on_handler_thread =
            tasks_on_handler_thread && std::this_thread::get_id() == handler_thread;
        // Task a waits for the signal the test gives only after the client has the body. Had
        // posted work run before the answer went out, the answer would be held back, this wait
        // would time out, and task_saw_answer would stay false.
        if (name == "a") {
          // Runs only once the client holds the answer: waiting here must not hold it back.
          task_saw_answer =
              client_has_answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        order.push_back(name);
        if (name == "c") {
          done.set_value();
        }
      });
    }
    w.Write(r.path);
  });
  auto answer = testsupport::HttpCall(server_->Port(), "GET", "/posting");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "/posting");
  answered.set_value();
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_TRUE(task_saw_answer);
  EXPECT_TRUE(tasks_on_handler_thread);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
