// The HTTP server's bounds, checked on the service binary: time limits, the connection cap, the
// body limit and a full descriptor table. The limits are the service's own clock, so these tests
// wait on it; the waits are short and every bound is generous for a loaded machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "tests/support/http_client.h"
#include "tests/support/raw_client.h"
#include "tests/support/service_process.h"

namespace {

using testsupport::RawClient;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string VerificationPath() { return "/" + settings::Get().verification_text; }

std::string GetRequest() { return "GET " + VerificationPath() + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Waits for the first served request: connections the service has just seen close may still
// count for a moment.
bool ServedWithin(const testsupport::ServiceProcess& service, milliseconds wait) {
  auto until = Clock::now() + wait;
  while (Clock::now() < until) {
    auto answer = service.Call("GET", VerificationPath());
    if (answer && answer->status == 200) {
      return true;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

class ServerLimitsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

struct Cut {
  bool cut = false;
  milliseconds after{0};
  std::string received;
};

// Sends `head` at once, then `drip` one byte at a time, the next one when the service has not
// closed the connection within 100 ms of the last, until it closes the connection or `give_up`
// passes. With nothing to drip it just waits for the close.
Cut Drip(int port, std::string head, std::string drip, milliseconds give_up) {
  RawClient client(port);
  auto start = Clock::now();
  Cut out;
  if (!client.Send(head)) {
    return out;
  }
  if (drip.empty()) {
    out.cut = client.ClosedWithin(give_up);
  }
  for (size_t i = 0; !drip.empty() && Clock::now() - start < give_up; ++i) {
    if (!client.Send(std::string(1, drip[i % drip.size()])) ||
        client.ClosedWithin(milliseconds(100))) {
      out.cut = true;
      break;
    }
  }
  out.after = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  out.received = client.received();
  return out;
}

TEST_F(ServerLimitsTest, SlowAndIdleClientsAreCutAtTheirLimitsWhileOthersAreServed) {
  testsupport::ServiceOptions options;
  options.env["SSP_HTTP_HEADER_TIMEOUT_MS"] = "1000";
  options.env["SSP_HTTP_BODY_TIMEOUT_MS"] = "1500";
  options.env["SSP_HTTP_IDLE_TIMEOUT_MS"] = "2000";
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();
  int port = service.port();
  milliseconds give_up(10000);

  struct Case {
    const char* name;
    std::string head;
    std::string drip;
    milliseconds limit;
  };
  std::vector<Case> cases = {
      {"silent new connection", "", "", milliseconds(1000)},
      {"slow head", "GET " + VerificationPath() + " HTTP/1.1\r\n", "X-Slow: abc\r\n",
       milliseconds(1000)},
      {"slow body", "POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", "{",
       milliseconds(1500)},
      // Answered, then kept open with nothing more to say.
      {"idle keep-alive", GetRequest(), "", milliseconds(2000)},
  };
  std::vector<std::future<Cut>> running;
  for (const Case& c : cases) {
    running.push_back(std::async(std::launch::async, Drip, port, c.head, c.drip, give_up));
  }
  // Served all along on connections of their own, from the start until the last slow one is cut:
  // a request, then up to 100 ms waiting for the next cut, and again.
  int served = 0;
  for (std::future<Cut>& cut : running) {
    do {
      auto answer = service.Call("GET", VerificationPath());
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
      ++served;
    } while (cut.wait_for(milliseconds(100)) != std::future_status::ready);
  }
  EXPECT_GT(served, 3);
  for (size_t i = 0; i < cases.size(); ++i) {
    Cut cut = running[i].get();
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(cut.cut);
    EXPECT_GE(cut.after, cases[i].limit);
    EXPECT_LT(cut.after, cases[i].limit + milliseconds(6000));
    if (cases[i].drip.empty() && !cases[i].head.empty()) {
      EXPECT_EQ(cut.received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << cut.received;
    } else {
      EXPECT_EQ(cut.received, "");  // cut without an answer
    }
  }
  EXPECT_FALSE(service.WaitForExit(milliseconds(0)));
}

TEST_F(ServerLimitsTest, ConnectionCapClosesNewConnectionsAndRecovers) {
  constexpr int kCap = 8;
  testsupport::ServiceOptions options;
  options.env["SSP_HTTP_MAX_CONNECTIONS"] = std::to_string(kCap);
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();

  std::vector<std::unique_ptr<testsupport::HttpConnection>> held;
  for (int i = 0; i < kCap; ++i) {
    held.push_back(std::make_unique<testsupport::HttpConnection>(service.port()));
    auto answer = held.back()->SendRaw(GetRequest());
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200);
  }
  auto start = Clock::now();
  constexpr int kRefused = 5;
  for (int i = 0; i < kRefused; ++i) {
    testsupport::HttpConnection extra(service.port());
    ASSERT_TRUE(extra.connected());  // the kernel takes it; the service closes it unanswered
    EXPECT_FALSE(extra.SendRaw(GetRequest())) << i;
  }
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
  // The held connections still work.
  auto again = held.front()->SendRaw(GetRequest());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);

  const std::string line = "http: 8 connections open, the most allowed: new connection closed";
  size_t lines = CountOf(service.Stderr(), line);
  EXPECT_GE(lines, 1u) << service.Stderr();
  EXPECT_LE(lines, static_cast<size_t>(1 + seconds)) << service.Stderr();

  held.clear();
  EXPECT_TRUE(ServedWithin(service, milliseconds(5000)));
  EXPECT_FALSE(service.WaitForExit(milliseconds(0)));
}

TEST_F(ServerLimitsTest, BodyOverTheShippedLimitGets413) {
  testsupport::ServiceProcess service;
  ASSERT_TRUE(service.listening()) << service.Stderr();
  constexpr size_t kLimit = 1 << 20;

  // Answered as soon as the head announces too much.
  testsupport::HttpConnection over(service.port());
  auto answer = over.SendRaw("POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(kLimit + 1) + "\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->body, "413 Request Entity Too Large");

  // A chunked body is stopped where it passes the limit.
  testsupport::HttpConnection chunked(service.port());
  std::string chunk(kLimit / 2 + 1, ' ');
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
  answer = chunked.SendRaw(std::string("POST /ssp_request HTTP/1.1\r\nHost: x\r\n") +
                           "Transfer-Encoding: chunked\r\n\r\n" + size + chunk + "\r\n" + size +
                           chunk + "\r\n0\r\n\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);

  // Sent whole before the client reads, as Python's urllib does: the answer is read, not reset.
  auto whole = testsupport::SendWholeThenRead(
      service.port(), "POST /ssp_request HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                      "Content-Length: " + std::to_string(8 * kLimit) + "\r\n\r\n" +
                          std::string(8 * kLimit, ' '));
  EXPECT_FALSE(whole.reset);
  EXPECT_EQ(whole.received.rfind("HTTP/1.1 413 Request Entity Too Large\r\n", 0), 0u)
      << whole.received;

  // At the limit the handler has it: not JSON, so 400.
  auto within = service.Call("POST", "/ssp_request", std::string(kLimit, ' '));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->status, 400);
  EXPECT_FALSE(service.WaitForExit(milliseconds(0)));
}

TEST_F(ServerLimitsTest, BodiesPastTheBudgetGet503WhileSmallBodiesAreStillRead) {
  // Large bodies may take three quarters of 4 MiB: three bodies of 1 MiB. The last quarter is
  // for bodies of at most 1 KiB.
  testsupport::ServiceOptions options;
  options.env["SSP_HTTP_BODY_BUDGET_BYTES"] = std::to_string(4 << 20);
  options.env["SSP_HTTP_BODY_HANDLING_MULTIPLE"] = "1";  // bodies counted as they are
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();
  const std::string head =
      "POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(1 << 20) +
      "\r\n";
  const std::string asking = head + "Expect: 100-continue\r\n\r\n";
  const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";

  // Taken from the budget at their heads, before 100 Continue; never finished.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(service.port()));
    ASSERT_TRUE(held.back()->Send(asking));
    ASSERT_TRUE(held.back()->ReceiveUntil(go_on)) << i;
    ASSERT_TRUE(held.back()->Send(std::string(1000, ' ')));
  }

  struct Case {
    const char* name;
    std::string request;
  };
  const std::string chunk(2000, ' ');
  for (const Case& c :
       {Case{"announced", head + "\r\n" + std::string(1000, ' ')}, Case{"asking first", asking},
        Case{"chunked, growing past the small share",
             "POST /ssp_request HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
             "chunked\r\n\r\n7d0\r\n" +
                 chunk + "\r\n"}}) {
    SCOPED_TRACE(c.name);
    RawClient refused(service.port());
    ASSERT_TRUE(refused.Send(c.request));
    EXPECT_TRUE(refused.ClosedWithin(milliseconds(5000)));
    EXPECT_EQ(refused.received().rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u)
        << refused.received();
    EXPECT_NE(refused.received().find("\r\n\r\n503 Service Unavailable"), std::string::npos);
  }
  // A small body is still read: not JSON, so 400.
  auto small = service.Call("POST", "/ssp_request", std::string(1000, ' '));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 400);

  // A closed connection gives its share back.
  held.front().reset();
  bool admitted = false;
  for (auto until = Clock::now() + milliseconds(5000); !admitted && Clock::now() < until;) {
    RawClient next(service.port());
    admitted = next.Send(asking) && next.ReceiveUntil(go_on);
  }
  EXPECT_TRUE(admitted);
  EXPECT_FALSE(service.WaitForExit(milliseconds(0)));
}

TEST_F(ServerLimitsTest, FullDescriptorTableClosesNewConnectionsAndRecovers) {
  testsupport::ServiceOptions options;
  options.max_open_files = 64;
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();

  // More connections than descriptors: the ones beyond are accepted and closed, not left waiting.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 80; ++i) {
    clients.push_back(std::make_unique<RawClient>(service.port()));
    ASSERT_TRUE(clients.back()->connected());
  }
  int closed = 0;
  for (auto& client : clients) {
    if (client->ClosedWithin(milliseconds(client == clients.back() ? 3000 : 50))) {
      ++closed;
    }
  }
  EXPECT_GT(closed, 0);
  EXPECT_NE(service.Stderr().find("too many open files: new connection closed"), std::string::npos)
      << service.Stderr();

  clients.clear();
  EXPECT_TRUE(ServedWithin(service, milliseconds(5000)));
  EXPECT_FALSE(service.WaitForExit(milliseconds(0)));
}

}  // namespace
