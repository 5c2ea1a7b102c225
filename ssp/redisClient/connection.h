#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/redisClient/error.h"
#include "ssp/redisClient/options.h"

struct redisContext;

namespace redisClient {

// One server reply as Redis sends it, copied out of hiredis so that no reply object outlives the
// call: an array keeps its members, arrays among them included (SCAN's cursor and keys, EXEC's
// results, a script's table).
struct Reply {
  enum class Type { Nil, Status, Error, Integer, String, Array };
  Type type = Type::Nil;
  std::string str;             // Status, Error, String
  int64_t integer = 0;         // Integer
  std::vector<Reply> elements;  // Array

  // The texts of an array's members, in order; a member that holds no text gives an empty one.
  std::vector<std::string> Texts() const&;
  std::vector<std::string> Texts() &&;
};

using ReplyOrError = std::variant<Reply, Error>;

// Work a caller has while its commands travel: run after they are written and before their
// replies are read, so that the wait for the server often costs nothing.
using WhileWaiting = std::function<void()>;

// The failure in a command's outcome: a transport error or an error reply; none otherwise.
std::optional<Error> ErrorOf(const ReplyOrError& got);

// Owns one hiredis context. Not thread-safe: the pool lends each connection to one caller.
class Connection {
 public:
  static std::variant<Connection, Error> Dial(const Endpoint& endpoint,
                                              std::chrono::milliseconds dial_timeout,
                                              std::chrono::milliseconds rw_timeout);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  // Sends one command with every argument as a length-prefixed value. An error reply comes
  // back as a Reply of type Error; a transport failure as an Error, after which broken() holds.
  ReplyOrError Command(const std::vector<std::string_view>& argv);

  // Sends every command in one write, runs `meanwhile` (when given and the write went out), then
  // reads their replies in order: one outcome per command. A transport failure fails the command
  // it hit and every one after it.
  std::vector<ReplyOrError> Pipeline(const std::vector<std::vector<std::string_view>>& commands,
                                     const WhileWaiting& meanwhile = {});

  bool broken() const;
  // Looks, without waiting, at a connection that sits between commands: true when the server has
  // closed it (an idle time-out, CLIENT KILL, a restart) or sent bytes no command asked for, so
  // that a command is never sent where its reply could not come back.
  bool ClosedWhileIdle() const;

 private:
  struct Free {
    void operator()(redisContext* ctx) const;
  };
  explicit Connection(redisContext* ctx) : ctx_(ctx) {}
  // The error of a transport failure just seen; the connection is not used again.
  Error TransportFailure();

  std::unique_ptr<redisContext, Free> ctx_;
};

}  // namespace redisClient
