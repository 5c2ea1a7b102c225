/*
 * Checks how SetKey turns an expiration into the SET command it sends, by watching a private
 * server through MONITOR: each case sets "k" and compares the next command line seen. Whole
 * seconds go as "ex", other positive spans as "px" in whole milliseconds (2500ms + 700us sends
 * "px" "2500"), and zero or negative spans send no expiry.
 */
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ssp/redisClient/redis_client.h"
#include "tests/support/redis_server.h"

namespace redisClient {
namespace {

using namespace std::chrono_literals;

// Watches the commands a private server receives, through MONITOR.
class Monitor {
 public:
  explicit Monitor(int port) : ctx_(redisConnect("127.0.0.1", port), &redisFree) {
    // With a two-second timeout, a command that never arrives makes Next return "" instead of
    // blocking.
    timeval tv{2, 0};
    redisSetTimeout(ctx_.get(), tv);
    // The reply to MONITOR itself is dropped, so each later reply is one command line.
    freeReplyObject(redisCommand(ctx_.get(), "MONITOR"));
  }

  // The next command line seen, without its time stamp and client part.
  std::string Next() {
    void* raw = nullptr;
    if (redisGetReply(ctx_.get(), &raw) != REDIS_OK || raw == nullptr) {
      return "";
    }
    auto* reply = static_cast<redisReply*>(raw);
    std::string line(reply->str == nullptr ? "" : std::string(reply->str, reply->len));
    freeReplyObject(reply);
    const size_t cut = line.find("] ");
    return cut == std::string::npos ? line : line.substr(cut + 2);
  }

 private:
  std::unique_ptr<redisContext, decltype(&redisFree)> ctx_;
};

TEST(SetKeyExpiry, ChoosesExOrPxExactly) {
  testsupport::RedisServer server;
  ASSERT_TRUE(server.running());
  Options o;
  o.address = server.address();
  RedisClient client(o);

  struct Case {
    std::chrono::nanoseconds expiration;
    std::string sent;
  };
  const Case cases[] = {
      {60s, R"("SET" "k" "1" "ex" "60")"},
      {1500ms, R"("SET" "k" "1" "px" "1500")"},
      {1s, R"("SET" "k" "1" "ex" "1")"},
      {999ms, R"("SET" "k" "1" "px" "999")"},
      {2500ms + 700us, R"("SET" "k" "1" "px" "2500")"},
      {0ns, R"("SET" "k" "1")"},
      {-1s, R"("SET" "k" "1")"},
  };
  Monitor monitor(server.port());
  for (const Case& c : cases) {
    ASSERT_FALSE(client.SetKey("k", int64_t{1}, c.expiration));
    EXPECT_EQ(monitor.Next(), c.sent) << c.expiration.count();
  }
}

}  // namespace
}  // namespace redisClient
