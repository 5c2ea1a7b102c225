#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "tests/support/http_client.h"

namespace {

// Echoes method, decoded path, the query value "q", the body size and one header.
void Echo(http::ResponseWriter& w, const http::Request& r) {
  w.Header().Set("Content-Type", "text/plain");
  w.Write(r.method + " " + r.path + " q=" + r.QueryValue("q") +
          " body=" + std::to_string(r.body.size()) + " h=" + r.Header("x-test"));
}

class ServerTest : public ::testing::Test {
 protected:
  void StartWith(http::Handler handler, http::ServerOptions options = {}) {
    server_ = std::make_unique<http::Server>(std::move(handler), options);
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    server_->Start();
  }
  std::unique_ptr<http::Server> server_;
};

TEST_F(ServerTest, KeepAliveAnswersRequestsOfOneConnectionInOrder) {
  StartWith(Echo);
  testsupport::HttpConnection connection(server_->Port());
  ASSERT_TRUE(connection.connected());
  // Two requests sent back to back before reading: answers come in the same order.
  std::string two =
      "GET /a?q=%41+b HTTP/1.1\r\nHost: x\r\nX-Test: one\r\n\r\n"
      "POST /b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
  auto first = connection.SendRaw(two);
  auto second = connection.SendRaw("");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "GET /a q=A b body=0 h=one");
  EXPECT_EQ(second->body, "POST /b q= body=3 h=");
  auto third = connection.Send("PUT", "/c%20d", "xy");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->body, "PUT /c d q= body=2 h=");
}

TEST_F(ServerTest, LargeBodyAndExpectContinue) {
  // Above the shipped body limit (1 MiB), within this server's.
  http::ServerOptions options;
  options.body_limit = 4 << 20;
  StartWith(Echo, options);
  std::string body(3 << 20, 'x');
  testsupport::HttpConnection connection(server_->Port());
  auto answer = connection.Send("POST", "/big", body, {{"Expect", "100-continue"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "POST /big q= body=" + std::to_string(body.size()) + " h=");
}

TEST_F(ServerTest, BodyOverTheLimitGets413) {
  http::ServerOptions options;
  options.body_limit = 10;
  StartWith(Echo, options);
  auto answer = testsupport::HttpCall(server_->Port(), "POST", "/", std::string(11, 'x'));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
}

TEST_F(ServerTest, MalformedRequestGets400) {
  StartWith(Echo);
  testsupport::HttpConnection connection(server_->Port());
  auto answer = connection.SendRaw("GET /bad%zz HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  testsupport::HttpConnection garbage(server_->Port());
  answer = garbage.SendRaw("NOT HTTP\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
}

TEST_F(ServerTest, HeadAnswerHasLengthButNoBody) {
  StartWith(Echo);
  testsupport::HttpConnection connection(server_->Port());
  auto head = connection.Send("HEAD", "/h");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), "20");
  EXPECT_EQ(head->body, "");
  // The connection is still in step: the next answer is the next request's.
  auto get = connection.Send("GET", "/g");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "GET /g q= body=0 h=");
}

TEST_F(ServerTest, AnswerLargerThanTheSocketTakesGoesOutWholeAndTheConnectionGoesOn) {
  const std::string big(32 << 20, 'b');
  StartWith([&big](http::ResponseWriter& w, const http::Request& r) {
    w.Header().Set("Content-Type", "text/plain");
    w.Write(r.path == "/big" ? big : "small");
  });
  testsupport::HttpConnection connection(server_->Port());
  auto first = connection.Send("GET", "/big");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body.size(), big.size());
  EXPECT_EQ(first->body, big);
  auto second = connection.Send("GET", "/small");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "small");
}

TEST_F(ServerTest, HandlerFaultClosesOnlyThatConnection) {
  StartWith([](http::ResponseWriter& w, const http::Request& r) {
    if (r.path == "/throw") {
      throw std::runtime_error("boom");
    }
    w.Write("ok");
  });
  EXPECT_FALSE(testsupport::HttpCall(server_->Port(), "GET", "/throw"));
  auto after = testsupport::HttpCall(server_->Port(), "GET", "/fine");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "ok");
}

TEST_F(ServerTest, ConnectionsAreServedConcurrently) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  StartWith([released](http::ResponseWriter& w, const http::Request& r) {
    if (r.path == "/wait") {
      released.wait();
    }
    w.Write(r.path);
  });
  int port = server_->Port();
  auto waiting = std::async(std::launch::async,
                            [port] { return testsupport::HttpCall(port, "GET", "/wait"); });
  // Answered while the other connection's handler is still blocked.
  auto other = testsupport::HttpCall(port, "GET", "/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "/other");
  release.set_value();
  auto first = waiting.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "/wait");
}

// Handlers that block until released, counting how many run at once.
struct BlockingHandlers {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  bool released = false;

  http::Handler Handler() {
    return [this](http::ResponseWriter& w, const http::Request& r) {
      std::unique_lock<std::mutex> lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
      w.Write(r.path);
    };
  }
  bool WaitRunning(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST_F(ServerTest, ThreadsGrowWhileHandlersBlockAndRequestsWaitAtTheCap) {
  struct Case {
    int threads;
    int requests;
    int expected_most;
  };
  for (Case c : {Case{16, 12, 12}, Case{2, 5, 2}}) {
    SCOPED_TRACE(c.threads);
    BlockingHandlers handlers;
    http::ServerOptions options;
    options.threads = c.threads;
    StartWith(handlers.Handler(), options);
    int port = server_->Port();
    std::vector<std::future<std::optional<testsupport::HttpResponse>>> calls;
    for (int i = 0; i < c.requests; ++i) {
      calls.push_back(std::async(std::launch::async, [port, i] {
        return testsupport::HttpCall(port, "GET", "/" + std::to_string(i));
      }));
    }
    EXPECT_TRUE(handlers.WaitRunning(c.expected_most));
    handlers.Release();
    for (int i = 0; i < c.requests; ++i) {
      auto answer = calls[i].get();
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->body, "/" + std::to_string(i));
    }
    EXPECT_EQ(handlers.most, c.expected_most);
    server_->Stop();
  }
}

TEST(ServerListen, TakenPortIsReportedWithItsAddress) {
  http::Server first([](http::ResponseWriter&, const http::Request&) {});
  ASSERT_EQ(first.Listen("127.0.0.1:0"), std::nullopt);
  std::string address = "127.0.0.1:" + std::to_string(first.Port());
  http::Server second([](http::ResponseWriter&, const http::Request&) {});
  EXPECT_EQ(second.Listen(address), "listen tcp " + address + ": bind: address already in use");
  EXPECT_NE(second.Listen("nonsense").value_or("").find("missing port"), std::string::npos);
}

}  // namespace
