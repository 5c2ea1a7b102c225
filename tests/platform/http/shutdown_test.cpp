// The orderly stop of the HTTP server: idle connections closed, requests in flight answered,
// the work left for after the answers run, all within the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/executor/after_answer.h"
#include "platform/http/server.h"
#include "tests/support/http_client.h"
#include "tests/support/raw_client.h"

namespace {

using std::chrono::milliseconds;
using testsupport::RawClient;

// A minimal raw GET with only the Host header, so the client can send it without parsing answers.
std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

// "/slow" holds its request until the gate opens; every answer leaves work for after it.
class ShutdownTest : public ::testing::Test {
 protected:
  void StartWith(milliseconds linger) {
    http::ServerOptions options;
    options.linger = linger;
    server_ = std::make_unique<http::Server>(
        [this](http::ResponseWriter& w, const http::Request& r) {
          if (r.path == "/slow") {
            entered_.set_value();
            gate_.wait();
          }
          // Posted before Write, so each answered request adds exactly one count once its
          // after-answer work runs.
          executor::AfterAnswer::Post([this] { ++after_answers_; });
          w.Write(r.path);
        },
        options);
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    server_->Start();
  }

  std::promise<void> entered_;
  std::promise<void> open_;
  std::shared_future<void> gate_ = open_.get_future().share();
  std::atomic<int> after_answers_{0};
  std::unique_ptr<http::Server> server_;
};

TEST_F(ShutdownTest, IdleConnectionsCloseAndTheRequestInFlightIsAnsweredBeforeItReturns) {
  for (int linger_ms : {0, 1000}) {
    SCOPED_TRACE(linger_ms);
    // Promises can be fulfilled only once, so the second pass needs new ones, along with a gate
    // built from the new open_.
    entered_ = {};
    open_ = {};
    gate_ = open_.get_future().share();
    after_answers_ = 0;
    StartWith(milliseconds(linger_ms));
    const int port = server_->Port();
    RawClient idle(port);  // answered once, then waiting for its next request
    ASSERT_TRUE(idle.Send(Get("/fast")));
    ASSERT_TRUE(idle.ReceiveUntil("/fast"));
    RawClient fresh(port);  // has sent nothing yet
    ASSERT_TRUE(fresh.connected());
    auto busy = std::async(std::launch::async, [port] {
      return testsupport::HttpConnection(port).Send("GET", "/slow");
    });
    // Waits until the handler is inside /slow, so Shutdown starts with a request in flight.
    entered_.get_future().wait();

    auto stopped =
        std::async(std::launch::async, [&] { return server_->Shutdown(std::chrono::seconds(30)); });
    EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(10)));
    EXPECT_TRUE(fresh.ClosedWithin(std::chrono::seconds(10)));
    RawClient late(port);
    // A connection tried after the stop began is either refused or closed.
    EXPECT_TRUE(!late.connected() || late.ClosedWithin(std::chrono::seconds(10)));
    EXPECT_EQ(stopped.wait_for(milliseconds(0)), std::future_status::timeout)
        << "the stop waits for the request in flight";

    open_.set_value();
    const auto answer = busy.get();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "/slow");
    EXPECT_EQ(answer->Header("Connection").value_or(""), "close");
    // true means everything finished within the limit.
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(after_answers_.load(), 2)
        << "the work left after both answers ran before the stop returned";
    // The old server is destroyed before the next pass starts another.
    server_.reset();
  }
}

TEST_F(ShutdownTest, ARequestStillRunningAtTheLimitIsCut) {
  StartWith(milliseconds(0));
  const int port = server_->Port();
  auto busy = std::async(std::launch::async,
                         [port] { return testsupport::HttpConnection(port).Send("GET", "/slow"); });
  entered_.get_future().wait();
  // Shutdown returns false when a request is still running at its 100 ms limit.
  EXPECT_FALSE(server_->Shutdown(milliseconds(100)));
  EXPECT_FALSE(busy.get()) << "cut without an answer";
  open_.set_value();  // the handler ends on its own; Stop waits for it
  server_->Stop();
}

}  // namespace
