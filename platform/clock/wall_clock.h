#pragma once

#include <chrono>
#include <functional>
#include <mutex>

// The one wall clock of the event savers, the event copy and the reporting jobs. Production reads
// the system clock; tests put a clock of their own in place and drive it.

namespace wallclock {

using TimePoint = std::chrono::system_clock::time_point;
using Source = std::function<TimePoint()>;

TimePoint Now();

// Replaces the clock for the whole process; an empty source restores the system clock.
void Set(Source source);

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
