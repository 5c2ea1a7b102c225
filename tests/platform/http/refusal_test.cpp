// The server's refusals on the wire: a head past the head limit gets 431 however its bytes
// arrive, and a body the budget cannot take gets one answer, whether the server refuses it while
// reading or a handler does once the request is in.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/server.h"
#include "tests/support/raw_client.h"

namespace {

using std::chrono::milliseconds;

// A head of exactly `size` bytes: a request line, a Host, fields of about 1,000 bytes, the
// empty line.
std::string HeadOf(std::size_t size) {
  std::string head = "GET /big HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; head.size() + 2 < size; ++i) {
    const std::string name = "X-Pad-" + std::to_string(i) + ": ";
    const std::size_t room = size - head.size() - 2;
    const std::size_t line = room < 1000 + name.size() + 3 ? room : 1000;
    head += name + std::string(line - name.size() - 2, 'v') + "\r\n";
  }
  return head + "\r\n";
}

class RefusalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
  void StartWith(http::Handler handler, http::ServerOptions options = {}) {
    server_ = std::make_unique<http::Server>(std::move(handler), options);
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), std::nullopt);
    server_->Start();
  }
  std::unique_ptr<http::Server> server_;
};

TEST_F(RefusalTest, HeadsPastTheLimitGet431SentWholeOrInTwoWrites) {
  // The shipped head limit, 1 MiB.
  StartWith([](http::ResponseWriter& w, const http::Request&) { w.Write("read"); });
  struct Case {
    std::size_t size;
    const char* status_line;
  };
  for (const Case& c : {Case{1049366, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
                        Case{2 << 20, "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
                        Case{1 << 20, "HTTP/1.1 200 OK\r\n"}}) {
    const std::string head = HeadOf(c.size);
    ASSERT_EQ(head.size(), c.size);
    for (bool two_writes : {false, true}) {
      SCOPED_TRACE(std::to_string(c.size) + (two_writes ? " in two writes" : " whole"));
      testsupport::RawClient client(server_->Port());
      if (two_writes) {
        ASSERT_TRUE(client.Send(std::string_view(head).substr(0, head.size() / 2)));
        std::this_thread::sleep_for(milliseconds(300));
        ASSERT_TRUE(client.Send(std::string_view(head).substr(head.size() / 2)));
      } else {
        ASSERT_TRUE(client.Send(head));
      }
      if (c.status_line[9] == '2') {
        EXPECT_TRUE(client.ReceiveUntil("read"));
      } else {
        EXPECT_TRUE(client.ClosedWithin(milliseconds(10000)));
      }
      EXPECT_EQ(client.received().rfind(c.status_line, 0), 0u)
          << client.received().substr(0, 100);
    }
  }
}

// The answer without the value of its Date, which is the clock's.
std::string WithoutDate(const std::string& answer) {
  const std::size_t date = answer.find("\r\nDate: ");
  if (date == std::string::npos) {
    return answer;
  }
  const std::size_t end = answer.find("\r\n", date + 2);
  return answer.substr(0, date) + "\r\nDate: (the time)" + answer.substr(end);
}

TEST_F(RefusalTest, TheServersAndAHandlersOverBudgetAnswersAreTheSame) {
  http::ServerOptions options;
  options.body_budget = 1 << 20;
  options.body_handling_multiple = 1;
  StartWith(
      [](http::ResponseWriter& w, const http::Request& r) {
        if (r.path == "/door") {
          w.Header().Set("Content-Type", "application/json");  // set before it knows
          http::RefuseOverBudget(w);
          return;
        }
        w.Write("fine");
      },
      options);
  // Past three quarters of the budget: refused at its head.
  testsupport::RawClient server_refused(server_->Port());
  ASSERT_TRUE(
      server_refused.Send("POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 900000\r\n\r\n"));
  ASSERT_TRUE(server_refused.ClosedWithin(milliseconds(10000)));

  // Read whole, then refused by its handler; the client asked to close, as the server closes.
  testsupport::RawClient handler_refused(server_->Port());
  ASSERT_TRUE(handler_refused.Send(
      "POST /door HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}"));
  ASSERT_TRUE(handler_refused.ClosedWithin(milliseconds(10000)));

  const std::string expected =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 23\r\nDate: (the time)\r\nConnection: close\r\n\r\n"
      "503 Service Unavailable";
  EXPECT_EQ(WithoutDate(server_refused.received()), expected);
  EXPECT_EQ(WithoutDate(handler_refused.received()), expected);

  // A handler's refusal keeps the connection as the request asked: the next one is answered.
  testsupport::RawClient kept(server_->Port());
  ASSERT_TRUE(kept.Send("POST /door HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}"));
  ASSERT_TRUE(kept.ReceiveUntil("503 Service Unavailable"));
  ASSERT_TRUE(kept.Send("GET /next HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(kept.ReceiveUntil("fine"));
  EXPECT_EQ(kept.received().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
}

}  // namespace
