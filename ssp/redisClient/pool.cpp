/*
 * Lends connections from a bounded pool guarded by one mutex. Acquire hands out the most recently
 * used idle connection that is not too old, not idle past its timeout and not closed by the
 * server; failing that it dials a new one while open_ is under capacity_, or else waits on freed_
 * until pool_wait runs out. Each lent connection comes back through Release, which keeps or closes
 * it, or is counted off through Drop. open_ counts idle, lent and dialling connections, so every
 * path that closes one decrements it and signals freed_.
 */
#include "ssp/redisClient/pool.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace redisClient {

Pool::Pool(Options options)
    : options_(std::move(options)),
      endpoint_(ParseAddress(options_.address)),
      capacity_(std::max<int64_t>(1, options_.pool_size)) {}

int64_t Pool::dials() const {
  std::lock_guard lock(mu_);
  return dials_;
}

bool Pool::TooOld(const Pooled& p, Clock::time_point now) const {
  // A zero or negative maximum age turns the check off, so connections are kept however old they
  // are.
  return options_.max_conn_age.count() > 0 && now - p.created >= options_.max_conn_age;
}

bool Pool::Idle(const Pooled& p, Clock::time_point now) const {
  return options_.idle_timeout.count() > 0 && now - p.last_used >= options_.idle_timeout;
}

ReplyOrError Pool::Run(const std::vector<std::string_view>& argv) {
  return std::move(RunAll({argv}).front());
}

std::vector<ReplyOrError> Pool::RunAll(const std::vector<std::vector<std::string_view>>& commands,
                                       const WhileWaiting& meanwhile) {
  // With no callback, waited starts true: once does nothing, and the pipeline receives an empty
  // callback.
  bool waited = !meanwhile;
  std::exception_ptr thrown;
  // Runs inside the pipeline: what it throws must not leave the replies unread.
  const WhileWaiting once = [&] {
    if (waited) {
      return;
    }
    waited = true;
    try {
      meanwhile();
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  std::vector<ReplyOrError> results;
  auto lent = Acquire();
  if (auto* err = std::get_if<Error>(&lent)) {
    // When no connection can be lent, every command gets the same error, and meanwhile still runs
    // through the call to once below.
    results.assign(commands.size(), *err);
  } else {
    Pooled pooled = std::move(std::get<Pooled>(lent));
    results = pooled.conn.Pipeline(commands, waited ? WhileWaiting() : once);
    Release(std::move(pooled));
  }
  // Runs meanwhile here if the pipeline did not run it, for example when Acquire failed.
  once();
  if (thrown) {
    std::rethrow_exception(thrown);
  }
  return results;
}

std::optional<Error> Pool::WithConnection(const std::function<void(Connection&)>& use) {
  auto lent = Acquire();
  if (auto* err = std::get_if<Error>(&lent)) {
    return *err;
  }
  Pooled pooled = std::move(std::get<Pooled>(lent));
  try {
    use(pooled.conn);
  } catch (...) {
    // Only the count is given back; the connection itself closes when pooled is destroyed as the
    // exception unwinds.
    Drop();  // it may be left mid-transaction
    throw;
  }
  Release(std::move(pooled));
  return std::nullopt;
}

std::variant<Pool::Pooled, Error> Pool::Acquire() {
  std::vector<Pooled> stale;  // closed after the lock is released
  std::unique_lock lock(mu_);
  // The deadline is fixed once, before the loop, so wakeups that find nothing free do not stretch
  // the total wait past pool_wait.
  const auto deadline = Clock::now() + options_.pool_wait;
  for (;;) {
    const auto now = Clock::now();
    // idle_ is ordered by last use, oldest at the front: timed-out connections are removed from
    // the front, and reuse takes from the back, the most recently used.
    while (!idle_.empty() && Idle(idle_.front(), now)) {
      stale.push_back(std::move(idle_.front()));
      idle_.pop_front();
      --open_;
    }
    while (!idle_.empty()) {
      Pooled p = std::move(idle_.back());
      idle_.pop_back();
      if (!TooOld(p, now)) {
        // The look at the socket is a system call: made without the lock, so that the other
        // threads taking and giving back connections do not queue behind it.
        lock.unlock();
        if (!p.conn.ClosedWhileIdle()) {
          return p;
        }
        // The server closed this connection; the lock is taken again before the counters are
        // touched.
        lock.lock();
      }
      stale.push_back(std::move(p));
      --open_;
    }
    // The slot is reserved before unlocking, so other threads cannot dial past capacity while this
    // one dials.
    if (open_ < capacity_) {
      ++open_;
      ++dials_;
      lock.unlock();
      // Stale connections close here, outside the lock.
      stale.clear();
      auto opened = Open();
      if (std::holds_alternative<Error>(opened)) {
        lock.lock();
        --open_;
        // A failed dial gives its slot back and wakes one waiter, which may now dial.
        freed_.notify_one();
      }
      return opened;
    }
    // A timeout fails the call only if nothing became free meanwhile; otherwise the loop tries
    // again. Once the deadline has passed, wait_until reports a timeout straight away on each
    // round.
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && open_ >= capacity_ &&
        idle_.empty()) {
      return Error{Error::Kind::Pool, "redis: connection pool timeout"};
    }
  }
}

std::variant<Pool::Pooled, Error> Pool::Open() {
  auto dialled = Connection::Dial(endpoint_, options_.dial_timeout, options_.rw_timeout);
  if (auto* err = std::get_if<Error>(&dialled)) {
    return *err;
  }
  Connection conn = std::move(std::get<Connection>(dialled));
  if (!options_.password.empty()) {
    // If AUTH or SELECT fails, the error is returned and the dialled connection is closed with
    // conn; Acquire then gives back the slot it reserved.
    if (auto err = ErrorOf(conn.Command({"AUTH", options_.password}))) {
      return *err;
    }
  }
  if (options_.db != 0) {
    const std::string db = std::to_string(options_.db);
    if (auto err = ErrorOf(conn.Command({"SELECT", db}))) {
      return *err;
    }
  }
  const auto now = Clock::now();
  return Pooled{std::move(conn), now, now};
}

void Pool::Release(Pooled pooled) {
  const auto now = Clock::now();
  // A broken or over-age connection is not put back; its slot is released instead.
  const bool keep = !pooled.conn.broken() && !TooOld(pooled, now);
  std::lock_guard lock(mu_);
  if (keep) {
    pooled.last_used = now;
    idle_.push_back(std::move(pooled));
  } else {
    --open_;
  }
  freed_.notify_one();
  // A dropped connection closes when `pooled` goes out of scope, after the lock is released.
}

void Pool::Drop() {
  std::lock_guard lock(mu_);
  --open_;
  freed_.notify_one();
}

void Pool::CloseIdle() {
  std::deque<Pooled> closing;  // closed after the lock is released
  std::lock_guard lock(mu_);
  // Only idle connections are counted off; lent ones still count until their own Release or Drop.
  open_ -= static_cast<int64_t>(idle_.size());
  closing.swap(idle_);
  // Several slots may become free at once, so every waiter is woken.
  freed_.notify_all();
}

}  // namespace redisClient
