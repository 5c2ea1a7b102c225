/*
 * Keeps the open connections' tracked records in a list guarded by one mutex, each record holding
 * its own place in the list. A periodic sweep shuts down the sockets whose steady-clock deadline
 * has passed, and stopping shuts down all of them or only the idle ones. Removing the last record
 * wakes WaitEmpty, which Notify also wakes to look at `serving` again.
 */
#include "platform/http/connection_table.h"

#include <sys/socket.h>

namespace http {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TrackedConnection::CutAfter(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) {
    NoDeadline();
    return;
  }
  // The limit in nanoseconds added to now: 5000 ms set at 1,000 ns gives a deadline of
  // 5,000,001,000.
  auto at = SteadyNowNs() + std::chrono::nanoseconds(limit).count();
  deadline.store(at, std::memory_order_relaxed);
}

void ConnectionTable::Add(TrackedConnection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  // List iterators stay valid while other records come and go, so Remove erases through `place`
  // without a search.
  connection.place = open_.insert(open_.end(), &connection);
}

void ConnectionTable::Remove(TrackedConnection& connection) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_.erase(connection.place);
  if (open_.empty()) {
    emptied_.notify_all();
  }
}

std::size_t ConnectionTable::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_.size();
}

void ConnectionTable::CutExpired(std::int64_t now_ns) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TrackedConnection* connection : open_) {
    if (connection->deadline.load(std::memory_order_relaxed) <= now_ns) {
      // Cleared first, so later sweeps leave a socket already cut alone.
      connection->NoDeadline();
      ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
}

void ConnectionTable::ShutdownAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TrackedConnection* connection : open_) {
    ::shutdown(connection->fd, SHUT_RDWR);
  }
}

void ConnectionTable::ShutdownIdle() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (TrackedConnection* connection : open_) {
    char byte = 0;
    // The peek leaves any byte for the connection's own read.
    if (connection->idle.load() && ::recv(connection->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
      ::shutdown(connection->fd, SHUT_RDWR);
    }
  }
}

bool ConnectionTable::WaitEmpty(const std::atomic<bool>& serving,
                                std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto done = [&] { return open_.empty() || !serving.load(); };
  if (!limit) {
    emptied_.wait(lock, done);
    return true;
  }
  return emptied_.wait_for(lock, *limit, done);
}

void ConnectionTable::Notify() {
  std::lock_guard<std::mutex> lock(mutex_);
  emptied_.notify_all();
}

}  // namespace http
