/*
 * Holds the process's replaceable clock as a shared pointer guarded by a mutex, and builds a
 * steady clock anchored to the wall time at its making and a clock moved only by hand.
 */
#include "platform/clock/wall_clock.h"

#include <memory>
#include <utility>

namespace wallclock {

namespace {

std::mutex source_mu;
std::shared_ptr<const Clock> injected;  // null: the system clock

}  // namespace

TimePoint Now() {
  std::shared_ptr<const Clock> source;
  {
    std::lock_guard lock(source_mu);
    // The pointer is copied under the lock and called outside it, so a slow clock does not hold up
    // Set and a Set during the call leaves the copied clock alive.
    source = injected;
  }
  return source ? (*source)() : std::chrono::system_clock::now();
}

void Set(Clock clock) {
  std::lock_guard lock(source_mu);
  injected = clock ? std::make_shared<const Clock>(std::move(clock)) : nullptr;
}

Clock Steady() {
  const TimePoint wall = std::chrono::system_clock::now();
  const auto steady = std::chrono::steady_clock::now();
  return [wall, steady] {
    return wall + std::chrono::duration_cast<TimePoint::duration>(
                      std::chrono::steady_clock::now() - steady);
  };
}

TimePoint Manual::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void Manual::Jump(TimePoint to) {
  std::lock_guard lock(mu_);
  now_ = to;
}

}  // namespace wallclock
