/*
 * Drives the HTTP server end to end over loopback sockets. Each test builds a server through the
 * fixture from a handler and options, starts it on a free port, and talks to it with test clients.
 * Some clients send whole requests and parse the answers; others write raw bytes and watch for the
 * close. The checks cover keep-alive order, body limits and the shared body budget, draining of
 * refused bodies, malformed requests, HEAD, large answers, handler faults, concurrency, thread
 * growth and the error text of a failed listen. Tests that loop over cases call Stop at the end of
 * each pass, before the next StartWith replaces the server.
 */
#include "platform/http/server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/http_client.h"
#include "tests/support/raw_client.h"

namespace {

// Echoes method, decoded path, the query value "q", the body size and one header.
void Echo(http::ResponseWriter& w, const http::Request& r) {
  w.Header().Set("Content-Type", "text/plain");
  // One echoed line shows what the server decoded. In the first test, "/a?q=%41+b" comes back as
  // "/a q=A b", and a header sent as "X-Test" is found under "x-test". A missing query value or
  // header echoes as empty.
  w.Write(r.method + " " + r.path + " q=" + r.QueryValue("q") +
          " body=" + std::to_string(r.body.size()) + " h=" + r.Header("x-test"));
}

class ServerTest : public ::testing::Test {
 protected:
  void StartWith(http::Handler handler, http::ServerOptions options = {}) {
    server_ = std::make_unique<http::Server>(std::move(handler), options);
    // Port 0 lets the system pick a free port, which tests read back with Port(). Listen returns
    // nullopt on success and an error text otherwise, as ServerListen below checks.
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    // Start follows Listen, so the port is already bound when a test's first client connects.
    server_->Start();
  }
  // The fixture holds one server at a time, and StartWith's assignment destroys any previous one.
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
  // Both pipelined requests go out in one write, and the first answer is read. The second call
  // sends an empty string, so it only reads the answer already queued on the same connection.
  auto first = connection.SendRaw(two);
  auto second = connection.SendRaw("");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, "GET /a q=A b body=0 h=one");
  // The POST has no query and no X-Test header, so both echo empty, while its 3-byte body is
  // counted.
  EXPECT_EQ(second->body, "POST /b q= body=3 h=");
  // Send builds the request itself, and the "%20" in the path comes back decoded as a space.
  auto third = connection.Send("PUT", "/c%20d", "xy");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->body, "PUT /c d q= body=2 h=");
}

TEST_F(ServerTest, LargeBodyAndExpectContinue) {
  // Above the shipped body limit (1 MiB), within this server's.
  http::ServerOptions options;
  // 4 << 20 is 4,194,304 bytes, above the 3,145,728-byte body sent below.
  options.body_limit = 4 << 20;
  StartWith(Echo, options);
  std::string body(3 << 20, 'x');
  testsupport::HttpConnection connection(server_->Port());
  // The request carries Expect: 100-continue. A 200 with the full count shows that the server let
  // the body through and read all of it.
  auto answer = connection.Send("POST", "/big", body, {{"Expect", "100-continue"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "POST /big q= body=" + std::to_string(body.size()) + " h=");
}

// Frames the body as 64 KiB chunks, each led by its size in hex and followed by CRLF, and ends
// with the zero-size chunk. A 3,000,000-byte body gives 45 chunks of "10000" (65,536 bytes) and a
// last one of 50,880 bytes, written "c6c0".
std::string ChunkedPost(const std::string& body) {
  std::string out = "POST /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n";
  constexpr std::size_t kChunk = 65536;
  for (std::size_t at = 0; at < body.size(); at += kChunk) {
    const std::size_t size = std::min(kChunk, body.size() - at);
    char line[32];
    // "%zx" prints a size_t in lowercase hex, and 32 bytes hold any such count with its CRLF and
    // terminator.
    std::snprintf(line, sizeof line, "%zx\r\n", size);
    out += line + body.substr(at, size) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// Frames the same POST with Content-Length instead, so the two framings differ only in their
// headers.
std::string LengthPost(const std::string& body) {
  return "POST /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(ServerTest, ChunkedBodyIsTakenOrRefusedAsOneOfKnownLength) {
  // The shipped multiple, and a body limit of 3 MiB that start-up accepts with the shipped budget
  // (64 times it fills the three quarters of 256 MiB that large bodies may take).
  struct Case {
    std::optional<std::uint64_t> budget;
    const char* status_line;
  };
  const std::string body(3000000, 'x');
  for (const Case& c : {Case{std::nullopt, "HTTP/1.1 200 OK\r\n"},
                        Case{128 << 20, "HTTP/1.1 503 Service Unavailable\r\n"}}) {
    // A server each: the body before holds its share until its handler returns, just after the
    // client has its answer.
    for (const std::string& request : {LengthPost(body), ChunkedPost(body)}) {
      // The first 110 characters hold the request line and headers, which is enough to tell the
      // two framings apart in a failure message.
      SCOPED_TRACE(request.substr(0, 110));
      http::ServerOptions options;
      options.body_limit = 3 << 20;
      options.body_budget = c.budget.value_or(options.body_budget);
      StartWith(Echo, options);
      // The whole request is written before anything is read; the test requires that the
      // connection was not reset.
      auto got = testsupport::SendWholeThenRead(server_->Port(), request);
      EXPECT_FALSE(got.reset);
      // rfind with position 0 only matches at the start, so this checks that the reply begins with
      // the status line.
      EXPECT_EQ(got.received.rfind(c.status_line, 0), 0u) << got.received.substr(0, 100);
      if (!c.budget) {
        // Only accepted requests reach Echo, whose body reports the full count.
        EXPECT_NE(got.received.find("body=3000000"), std::string::npos);
      }
      server_->Stop();
    }
  }
}

// Clients that send their whole body before they read (as Python's urllib does) read the answer
// that refused it early: the server reads on and drops the rest instead of resetting them.
TEST_F(ServerTest, ClientsSendingTheirWholeBodyFirstReadTheirRefusals) {
  // The shipped limits: 1 MiB bodies, three of them at once in the budget.
  StartWith(Echo);
  // 1 << 20 is 1,048,576 bytes, exactly the shipped limit, so only the budget can refuse this
  // body.
  const std::string request = LengthPost(std::string(1 << 20, 'x'));
  std::vector<std::future<testsupport::WholeSendResult>> sending;
  // 32 senders run at once, more than the budget's three bodies. The test requires only that each
  // gets a 200 or a 503 without a reset, and that at least one gets a 200.
  for (int i = 0; i < 32; ++i) {
    // [&] captures request and this by reference; both outlive the tasks because every future is
    // joined with get() below.
    sending.push_back(std::async(std::launch::async, [&] {
      return testsupport::SendWholeThenRead(server_->Port(), request);
    }));
  }
  int answered = 0;
  for (auto& one : sending) {
    auto got = one.get();
    EXPECT_FALSE(got.reset);
    const bool ok = got.received.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
    const bool refused = got.received.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0;
    EXPECT_TRUE(ok || refused) << got.received.substr(0, 100);
    answered += ok ? 1 : 0;
  }
  EXPECT_GE(answered, 1);
}

TEST_F(ServerTest, ADrainIsCutAtItsBound) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    milliseconds drain_time;
    std::uint64_t drain_bytes;
    std::size_t step;  // bytes per send
    milliseconds pause;
  };
  // The fast case sends 64 KiB steps without pause, so the 1 MiB byte bound ends the drain well
  // inside 10 s. The slow case sends one byte every 20 ms, so its 1 GiB byte bound cannot be
  // reached and the 300 ms bound ends it.
  for (const Case& c : {Case{"a fast sender, at the bytes", milliseconds(10000), 1 << 20, 65536,
                             milliseconds(0)},
                        Case{"a slow sender, at the time", milliseconds(300), 1u << 30, 1,
                             milliseconds(20)}}) {
    SCOPED_TRACE(c.name);
    http::ServerOptions options;
    // A limit of 10 makes the announced length refused at once, so everything sent afterwards is
    // drained.
    options.body_limit = 10;
    options.drain_time = c.drain_time;
    options.drain_bytes = c.drain_bytes;
    // With one connection allowed, the draining connection can be seen occupying the only slot.
    options.max_connections = 1;
    StartWith(Echo, options);
    testsupport::RawClient client(server_->Port());
    // The announced length, 100,000,000,000 bytes, can never be sent in full, so the drain can
    // only end at one of its bounds.
    ASSERT_TRUE(client.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000000\r\n\r\n"));
    // The answer, then the end of what the server sends, while the connection is still open.
    EXPECT_TRUE(client.ClosedWithin(milliseconds(5000)));
    EXPECT_EQ(client.received().rfind("HTTP/1.1 413 Request Entity Too Large\r\n", 0), 0u);
    // Draining, it still counts as open: the one connection allowed.
    EXPECT_FALSE(testsupport::HttpCall(server_->Port(), "GET", "/"));
    const std::string step(c.step, 'x');
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    bool cut = false;  // a send failed: the server closed the connection
    // The 20-second cap keeps the loop finite if the server never cuts the connection.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      if (!client.Send(step)) {
        cut = true;
        break;
      }
      sent += step.size();
      std::this_thread::sleep_for(c.pause);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(cut);
    // The drain_time value identifies the case, and so which bound is checked.
    if (c.drain_time == milliseconds(10000)) {
      EXPECT_GE(sent, c.drain_bytes);
      EXPECT_LT(sent, c.drain_bytes + (64u << 20));  // what the sockets' buffers held
    } else {
      // The lower bound shows the drain was not cut early; the upper one allows 5 s of slack for
      // scheduling.
      EXPECT_GE(took, c.drain_time);
      EXPECT_LT(took, c.drain_time + milliseconds(5000));
    }
    // Closed, it leaves its place to the next connection.
    bool served = false;
    // Retries for up to 5 seconds, as the slot may come free a moment after the client saw its
    // send fail.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !served && std::chrono::steady_clock::now() < until;) {
      served = testsupport::HttpCall(server_->Port(), "GET", "/").has_value();
    }
    EXPECT_TRUE(served);
    server_->Stop();
  }
}

TEST_F(ServerTest, AResponseThatThrowsLeavesNoThreadCountedBusy) {
  http::ServerOptions options;
  options.linger = std::chrono::milliseconds(0);  // a lingering thread counts as busy
  StartWith(
      [](http::ResponseWriter& w, const http::Request& r) {
        if (r.path == "/throw") {
          // More than the serializer's field store holds: it throws as the response is built.
          w.Header().Set("X-Big", std::string(70000, 'v'));
        }
        w.Write("ok");
      },
      options);
  // The response that throws while being built reaches the client as no answer at all.
  EXPECT_FALSE(testsupport::HttpCall(server_->Port(), "GET", "/throw"));
  auto after = testsupport::HttpCall(server_->Port(), "GET", "/fine");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "ok");
  // The thread that wrote the last answer leaves its count just after.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Polls every millisecond for up to 5 seconds, since the count drops only after the answer has
  // left.
  while (server_->BusyThreads() != 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(server_->BusyThreads(), 0);
}

TEST_F(ServerTest, BodyOverTheLimitGets413) {
  http::ServerOptions options;
  options.body_limit = 10;
  StartWith(Echo, options);
  // 11 bytes is one over the limit of 10.
  auto answer = testsupport::HttpCall(server_->Port(), "POST", "/", std::string(11, 'x'));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
}

TEST_F(ServerTest, MalformedRequestGets400) {
  StartWith(Echo);
  testsupport::HttpConnection connection(server_->Port());
  // "%zz" is not a valid escape, so the target cannot be decoded (compare ParseTarget in
  // url_test).
  auto answer = connection.SendRaw("GET /bad%zz HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  // The second case uses a new connection, so it does not depend on the first surviving its 400.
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
  // "20" is the length of the line Echo builds for this request, "HEAD /h q= body=0 h=".
  // Content-Length is that length, though no body is sent.
  EXPECT_EQ(head->Header("Content-Length"), "20");
  EXPECT_EQ(head->body, "");
  // The connection is still in step: the next answer is the next request's.
  auto get = connection.Send("GET", "/g");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->body, "GET /g q= body=0 h=");
}

TEST_F(ServerTest, AnswerLargerThanTheSocketTakesGoesOutWholeAndTheConnectionGoesOn) {
  // 32 MiB is far more than a socket takes in one write, so the server must send the answer across
  // many partial writes.
  const std::string big(32 << 20, 'b');
  StartWith([&big](http::ResponseWriter& w, const http::Request& r) {
    w.Header().Set("Content-Type", "text/plain");
    w.Write(r.path == "/big" ? big : "small");
  });
  testsupport::HttpConnection connection(server_->Port());
  auto first = connection.Send("GET", "/big");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body.size(), big.size());
  // The whole body is compared, not only its size, so no part was lost or reordered between
  // writes.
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
  // The handler's exception costs only this call, which gets no answer. A new connection
  // afterwards is still served.
  EXPECT_FALSE(testsupport::HttpCall(server_->Port(), "GET", "/throw"));
  auto after = testsupport::HttpCall(server_->Port(), "GET", "/fine");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "ok");
}

TEST_F(ServerTest, ConnectionsAreServedConcurrently) {
  std::promise<void> release;
  // shared_future is copyable, so the handler can hold its own copy however the server copies the
  // handler.
  std::shared_future<void> released = release.get_future().share();
  StartWith([released](http::ResponseWriter& w, const http::Request& r) {
    if (r.path == "/wait") {
      released.wait();
    }
    w.Write(r.path);
  });
  int port = server_->Port();
  // The blocked call runs on its own thread, so the test thread can make the second call
  // meanwhile.
  auto waiting = std::async(std::launch::async,
                            [port] { return testsupport::HttpCall(port, "GET", "/wait"); });
  // Answered while the other connection's handler is still blocked.
  auto other = testsupport::HttpCall(port, "GET", "/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "/other");
  // Released only after /other was answered; released earlier, the test would no longer show that
  // both handlers overlapped.
  release.set_value();
  auto first = waiting.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "/wait");
}

// Handlers that block until released, counting how many run at once.
struct BlockingHandlers {
  std::mutex mutex;
  std::condition_variable changed;
  // running is the number of handlers currently inside the handler, and most is the largest value
  // it has reached.
  int running = 0;
  int most = 0;
  bool released = false;

  // The handler captures this, so the BlockingHandlers must outlive every call. The test keeps it
  // alive until server_->Stop() at the end of each pass.
  http::Handler Handler() {
    return [this](http::ResponseWriter& w, const http::Request& r) {
      std::unique_lock<std::mutex> lock(mutex);
      most = std::max(most, ++running);
      // Wakes WaitRunning after each entry, so it can see the new count.
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      --running;
      w.Write(r.path);
    };
  }
  bool WaitRunning(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits up to 10 seconds for running to equal count exactly, and returns false on timeout.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return running == count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    // The flag is set under the lock, so a handler cannot miss it between its check and its wait.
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
  // With 16 threads, all 12 handlers block at once. With 2 threads, only 2 run, and the other
  // three requests wait until released handlers free a thread. The peak then stays at 2.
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
    // Stop before handlers goes out of scope at the end of the pass, since the handler refers to
    // it.
    server_->Stop();
  }
}

TEST(ServerListen, TakenPortIsReportedWithItsAddress) {
  http::Server first([](http::ResponseWriter&, const http::Request&) {});
  ASSERT_EQ(first.Listen("127.0.0.1:0"), std::nullopt);
  std::string address = "127.0.0.1:" + std::to_string(first.Port());
  http::Server second([](http::ResponseWriter&, const http::Request&) {});
  // Binding the port that the first server holds fails with this exact text, naming the address.
  EXPECT_EQ(second.Listen(address), "listen tcp " + address + ": bind: address already in use");
  // value_or("") turns an unexpected success into a failed match rather than an exception.
  EXPECT_NE(second.Listen("nonsense").value_or("").find("missing port"), std::string::npos);
}

}  // namespace
