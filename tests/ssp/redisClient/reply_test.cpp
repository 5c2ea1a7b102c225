// Replies as the suite's Redis server sends them: nested arrays keep their members and types.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/redisClient/connection.h"
#include "tests/support/redis_server.h"

namespace redisClient {
namespace {

// A reply in the protocol's own marks: +status, -error, :integer, $text, nil, [members].
std::string Shown(const Reply& reply) {
  switch (reply.type) {
    case Reply::Type::Nil:
      return "nil";
    case Reply::Type::Status:
      return "+" + reply.str;
    case Reply::Type::Error:
      return "-" + reply.str.substr(0, reply.str.find(' '));
    case Reply::Type::Integer:
      return ":" + std::to_string(reply.integer);
    case Reply::Type::String:
      return "$" + reply.str;
    case Reply::Type::Array: {
      std::string out = "[";
      for (const Reply& member : reply.elements) {
        out += (out.size() > 1 ? ", " : "") + Shown(member);
      }
      return out + "]";
    }
  }
  return "?";
}

// A Redis of the test's own, so that a scan sees the test's keys alone.
TEST(Reply, ArraysKeepTheirMembersAsSent) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string_view>> commands;  // on one connection
    const char* shown;                                     // the last command's reply
  };
  const Case cases[] = {
      {"a script's nested table",
       {{"EVAL", "return {1, {'a', {2, 'b'}}, 'c'}", "0"}},
       "[:1, [$a, [:2, $b]], $c]"},
      {"a scan step: the cursor, then the keys",
       {{"SET", "k", "v"}, {"SCAN", "0", "MATCH", "k*", "COUNT", "1000"}},
       "[$0, [$k]]"},
      {"a transaction: each result as its command answers it",
       {{"MULTI"}, {"SET", "k", "v"}, {"LPUSH", "k", "x"}, {"DEL", "k"}, {"EXEC"}},
       "[+OK, -WRONGTYPE, :1]"},
      {"a transaction whose watched key changed",
       {{"WATCH", "k"}, {"SET", "k", "w"}, {"MULTI"}, {"GET", "k"}, {"EXEC"}},
       "nil"},
      {"an empty array", {{"LRANGE", "none", "0", "-1"}}, "[]"},
  };
  testsupport::RedisServer server;
  ASSERT_TRUE(server.running());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialled = Connection::Dial(ParseAddress(server.address()), std::chrono::seconds(5),
                                    std::chrono::seconds(5));
    ASSERT_TRUE(std::holds_alternative<Connection>(dialled));
    Connection& conn = std::get<Connection>(dialled);
    ReplyOrError last = Reply{};
    for (const std::vector<std::string_view>& command : c.commands) {
      last = conn.Command(command);
    }
    ASSERT_TRUE(std::holds_alternative<Reply>(last)) << std::get<Error>(last).message;
    EXPECT_EQ(Shown(std::get<Reply>(last)), c.shown);
  }
}

}  // namespace
}  // namespace redisClient
