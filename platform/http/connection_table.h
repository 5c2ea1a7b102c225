#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>

namespace http {

// What the table knows of one open connection: its socket and the moment it must be cut.
struct TrackedConnection {
  static constexpr std::int64_t kNoDeadline = INT64_MAX;

  int fd = -1;
  // steady_clock nanoseconds; written by the connection, read by the sweep.
  std::atomic<std::int64_t> deadline{kNoDeadline};
  // No byte of a request read: between requests, or new. Such a connection is closed on stop.
  std::atomic<bool> idle{true};
  std::list<TrackedConnection*>::iterator place;

  void CutAfter(std::chrono::milliseconds limit);  // no deadline when limit is 0
  void NoDeadline() { deadline.store(kNoDeadline, std::memory_order_relaxed); }
};

// The server's open connections: counted for the connection cap, swept for their deadlines and
// shut down on stop. A connection's socket is shut down (never closed) here, so its own thread
// sees the end on its next read or write; it leaves the table before it closes the socket.
class ConnectionTable {
 public:
  void Add(TrackedConnection& connection);
  void Remove(TrackedConnection& connection);
  std::size_t Size() const;

  // Shuts down the sockets of the connections whose deadline has passed.
  void CutExpired(std::int64_t now_ns);
  void ShutdownAll();
  // Shuts down the idle connections that have no bytes waiting to be read: the others hold a
  // request, which is answered first.
  void ShutdownIdle();
  // Waits until no connection is left or `serving` turns false; false when `limit` (if any)
  // passed first.
  bool WaitEmpty(const std::atomic<bool>& serving,
                 std::optional<std::chrono::milliseconds> limit = std::nullopt);
  // Wakes WaitEmpty to look at `serving` again.
  void Notify();

 private:
  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::list<TrackedConnection*> open_;
};

std::int64_t SteadyNowNs();

}  // namespace http
