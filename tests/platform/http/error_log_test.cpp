/*
 * Tests the process-wide error sink. With no sink set, LogError drops the message. An exception
 * thrown by a server handler is logged exactly once, with the peer address and the exception text,
 * by the time the client sees the connection close.
 */
#include "platform/http/error_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/server.h"
#include "tests/support/http_client.h"

namespace {

// Keep appends from server threads, so this mutex guards both the appends and the copy that Logged
// returns.
std::mutex logged_mu;
std::vector<std::string> logged;

void Keep(std::string_view message) {
  std::lock_guard lock(logged_mu);
  logged.emplace_back(message);
}

std::vector<std::string> Logged() {
  std::lock_guard lock(logged_mu);
  return logged;
}

TEST(ErrorLog, UnsetDropsTheMessage) {
  http::SetErrorLog(nullptr);
  http::LogError("nobody listens");
  EXPECT_TRUE(Logged().empty());
}

TEST(ErrorLog, AHandlerFaultReachesTheSinkBeforeTheConnectionCloses) {
  http::SetErrorLog(Keep);
  http::Server server(
      [](http::ResponseWriter&, const http::Request&) { throw std::runtime_error("boom"); });
  ASSERT_EQ(server.Listen("127.0.0.1:0"), std::nullopt);
  server.Start();
  EXPECT_FALSE(testsupport::HttpCall(server.Port(), "GET", "/throw"));
  std::vector<std::string> lines = Logged();
  // The sink is reset before the assertions, because a failing ASSERT returns early and would
  // otherwise leave Keep installed.
  http::SetErrorLog(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("http: panic serving 127.0.0.1:")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(": boom")) << lines[0];
}

}  // namespace
