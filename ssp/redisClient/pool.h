#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "ssp/redisClient/connection.h"
#include "ssp/redisClient/options.h"

namespace redisClient {

// A bounded set of connections shared by every thread. Connections older than the maximum age
// (when one is set), idle for too long or closed by the server while they sat in the pool are
// closed instead of lent again; a broken one is always closed. No command is ever sent twice:
// one that fails once written may have run, so the failure is its outcome.
class Pool {
 public:
  explicit Pool(Options options);
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Runs one command on a lent connection.
  ReplyOrError Run(const std::vector<std::string_view>& argv);

  // Runs the commands as one pipeline on one lent connection; one outcome per command, in order.
  // `meanwhile` runs exactly once: while the commands are on their way, or else before this
  // returns. What it throws is rethrown once the connection is back.
  std::vector<ReplyOrError> RunAll(const std::vector<std::vector<std::string_view>>& commands,
                                   const WhileWaiting& meanwhile = {});

  // Lends one connection to `use` for several pipelines in a row, as a transaction whose WATCH
  // must hold until its EXEC needs. The connection goes back to the pool after, unless it broke
  // or `use` threw. The error when no connection could be lent; none otherwise.
  std::optional<Error> WithConnection(const std::function<void(Connection&)>& use);

  // Connections dialled so far; lets tests see whether connections are reused.
  int64_t dials() const;

  // Closes the connections sitting idle; lent ones stay with their commands. For the stop.
  void CloseIdle();

 private:
  using Clock = std::chrono::steady_clock;
  struct Pooled {
    Connection conn;
    Clock::time_point created;
    Clock::time_point last_used;
  };

  // An idle connection that is still open, or else a newly dialled one.
  std::variant<Pooled, Error> Acquire();
  void Release(Pooled pooled);
  void Drop();  // one lent connection is closed instead of coming back
  std::variant<Pooled, Error> Open();
  bool TooOld(const Pooled& p, Clock::time_point now) const;
  bool Idle(const Pooled& p, Clock::time_point now) const;

  const Options options_;
  const Endpoint endpoint_;
  const int64_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::deque<Pooled> idle_;  // oldest use at the front
  int64_t open_ = 0;         // idle, lent and being dialled
  int64_t dials_ = 0;
};

}  // namespace redisClient
