/*
 * Checks that the clock Steady returns starts within one second of the system time at its creation
 * and that a thousand successive readings never decrease.
 */
#include "platform/clock/wall_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace wallclock {
namespace {

TEST(Steady, StartsAtTheSystemTimeAndNeverGoesBack) {
  const TimePoint before = std::chrono::system_clock::now();
  const Clock steady = Steady();
  const TimePoint first = steady();
  EXPECT_GE(first, before);
  EXPECT_LT(first - before, std::chrono::seconds(1));
  TimePoint last = first;
  for (int i = 0; i < 1000; ++i) {
    const TimePoint now = steady();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace wallclock
