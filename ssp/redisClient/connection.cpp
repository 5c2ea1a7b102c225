/*
 * Wraps one hiredis context for the pool. Dial connects and sets the read and write timeouts.
 * Pipeline buffers every command, optionally flushes the buffer and runs the caller's work, then
 * reads one reply per command and deep-copies each into a Reply before freeing the hiredis object.
 * Command is a pipeline of one. A transport failure marks the context as erred, so broken()
 * reports it from then on; ClosedWhileIdle peeks at the socket before a reused connection is sent
 * anything.
 */
#include "ssp/redisClient/connection.h"

#include <hiredis/hiredis.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace redisClient {

namespace {

// Splits milliseconds into seconds and microseconds: 1500 ms gives tv_sec 1 and tv_usec 500000.
timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

struct FreeReply {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};

// Copies recursively, so the result owns everything and the hiredis reply can be freed at once.
Reply Convert(const redisReply& r) {
  Reply out;
  switch (r.type) {
    case REDIS_REPLY_STATUS:
      out.type = Reply::Type::Status;
      out.str.assign(r.str, r.len);
      break;
    case REDIS_REPLY_ERROR:
      out.type = Reply::Type::Error;
      out.str.assign(r.str, r.len);
      break;
    case REDIS_REPLY_INTEGER:
      out.type = Reply::Type::Integer;
      out.integer = r.integer;
      break;
    case REDIS_REPLY_STRING:
      out.type = Reply::Type::String;
      out.str.assign(r.str, r.len);
      break;
    case REDIS_REPLY_ARRAY:
      out.type = Reply::Type::Array;
      out.elements.reserve(r.elements);
      for (size_t i = 0; i < r.elements; ++i) {
        // A null member pointer becomes a default Reply, which is Nil.
        out.elements.push_back(r.element[i] != nullptr ? Convert(*r.element[i]) : Reply{});
      }
      break;
    default:
      // Nil; the RESP3 types never come, since no connection asks for that protocol.
      out.type = Reply::Type::Nil;
      break;
  }
  return out;
}

}  // namespace

std::vector<std::string> Reply::Texts() const& {
  std::vector<std::string> out;
  out.reserve(elements.size());
  for (const Reply& member : elements) {
    out.push_back(member.str);
  }
  return out;
}

// The rvalue overload moves each member's text out instead of copying it.
std::vector<std::string> Reply::Texts() && {
  std::vector<std::string> out;
  out.reserve(elements.size());
  for (Reply& member : elements) {
    out.push_back(std::move(member.str));
  }
  return out;
}

std::optional<Error> ErrorOf(const ReplyOrError& got) {
  if (const auto* err = std::get_if<Error>(&got)) {
    return *err;
  }
  const Reply& reply = std::get<Reply>(got);
  if (reply.type == Reply::Type::Error) {
    return Error{Error::Kind::Server, reply.str};
  }
  return std::nullopt;
}

void Connection::Free::operator()(redisContext* ctx) const { redisFree(ctx); }

std::variant<Connection, Error> Connection::Dial(const Endpoint& endpoint,
                                                 std::chrono::milliseconds dial_timeout,
                                                 std::chrono::milliseconds rw_timeout) {
  const std::string where =
      "dial tcp " + endpoint.host + ":" + std::to_string(endpoint.port) + ": ";
  // Rejects a port of zero or less before any connection attempt.
  if (endpoint.port <= 0) {
    return Error{Error::Kind::Connection, where + "invalid port"};
  }
  redisContext* raw =
      redisConnectWithTimeout(endpoint.host.c_str(), endpoint.port, ToTimeval(dial_timeout));
  if (raw == nullptr) {
    return Error{Error::Kind::Connection, where + "out of memory"};
  }
  // Wraps the context at once so the error returns below free it.
  Connection conn(raw);
  if (raw->err != 0) {
    return Error{Error::Kind::Connection, where + raw->errstr};
  }
  if (redisSetTimeout(raw, ToTimeval(rw_timeout)) != REDIS_OK) {
    return Error{Error::Kind::Connection, where + raw->errstr};
  }
  return conn;
}

ReplyOrError Connection::Command(const std::vector<std::string_view>& argv) {
  return std::move(Pipeline({argv}).front());
}

std::vector<ReplyOrError> Connection::Pipeline(
    const std::vector<std::vector<std::string_view>>& commands, const WhileWaiting& meanwhile) {
  std::vector<ReplyOrError> out;
  out.reserve(commands.size());
  std::vector<const char*> ptrs;
  std::vector<size_t> lens;
  for (const std::vector<std::string_view>& argv : commands) {
    ptrs.clear();
    lens.clear();
    for (std::string_view a : argv) {
      ptrs.push_back(a.data());
      lens.push_back(a.size());
    }
    // Appending only buffers the command; nothing reaches the socket until the buffer is written
    // or a reply is read.
    if (redisAppendCommandArgv(ctx_.get(), static_cast<int>(argv.size()), ptrs.data(),
                               lens.data()) != REDIS_OK) {
      // One failed append fails every command, including those already buffered, and nothing is
      // sent.
      out.assign(commands.size(), TransportFailure());
      return out;
    }
  }
  if (meanwhile) {
    // redisBufferWrite may write only part of the buffer, so it loops until done is set; meanwhile
    // then runs while the server works.
    for (int done = 0; done == 0;) {
      if (redisBufferWrite(ctx_.get(), &done) != REDIS_OK) {
        out.assign(commands.size(), TransportFailure());
        return out;
      }
    }
    meanwhile();
  }
  while (out.size() < commands.size()) {
    void* raw = nullptr;
    // When nothing was flushed above, redisGetReply writes the buffer itself, then blocks up to
    // the read timeout.
    if (redisGetReply(ctx_.get(), &raw) != REDIS_OK || raw == nullptr) {
      const Error failed = TransportFailure();
      // Keeps the replies already read and fills every later slot with the same error.
      out.resize(commands.size(), failed);
      return out;
    }
    std::unique_ptr<redisReply, FreeReply> reply(static_cast<redisReply*>(raw));
    out.push_back(Convert(*reply));
  }
  return out;
}

Error Connection::TransportFailure() {
  const char* why = ctx_->errstr[0] != '\0' ? ctx_->errstr : "connection failed";
  if (ctx_->err == 0) {
    ctx_->err = REDIS_ERR_OTHER;  // never reuse a context whose reply went missing
  }
  return Error{Error::Kind::Connection, why};
}

bool Connection::broken() const { return ctx_ == nullptr || ctx_->err != 0; }

bool Connection::ClosedWhileIdle() const {
  if (broken()) {
    return true;
  }
  char byte = 0;
  // MSG_PEEK leaves any byte for hiredis and MSG_DONTWAIT keeps the check from blocking.
  const ssize_t n = recv(ctx_->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n >= 0) {
    return true;  // 0: end of stream; more: bytes that belong to no command
  }
  // EAGAIN, EWOULDBLOCK or EINTR mean nothing is waiting, so the connection is open and idle; any
  // other errno counts as closed.
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace redisClient
