#pragma once

#include <chrono>
#include <functional>
#include <mutex>

// The one wall clock of the event savers, the event copy and the reporting jobs. Production reads
// the system clock; tests put a clock of their own in place and drive it.

namespace wallclock {

using TimePoint = std::chrono::system_clock::time_point;
// A reading of the time: the process's wall clock (Now), a steady one (Steady) or a test's own.
using Clock = std::function<TimePoint()>;

TimePoint Now();

// Replaces the clock for the whole process; an empty one restores the system clock.
void Set(Clock clock);

// A clock that starts at the system time of its making and then moves with the monotonic
// clock, so that a step of the system clock does not move it.
Clock Steady();

// A clock that stands until it is moved; share one between Set and the code that drives it.
class Manual {
 public:
  explicit Manual(TimePoint start) : now_(start) {}
  TimePoint Now() const;
  void Jump(TimePoint to);

 private:
  mutable std::mutex mu_;
  TimePoint now_;
};

}  // namespace wallclock
