#include "platform/clock/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

bool Same(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
         a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff;
}

// The kept second must never stand in for another one, the same second asked for twice in a row
// and seconds either side of a year's end included.
TEST(LocalTimeOf, EqualsLocaltimeForEverySecondAsked) {
  const std::time_t year_end = 1798761599;  // 2026-12-31 23:59:59 UTC
  for (std::time_t t : {std::time_t{0}, year_end, year_end, year_end + 1, year_end - 3600 * 5,
                        std::time_t{1782900000}, std::time_t{1782900000} + 1, year_end + 1}) {
    std::tm expected{};
    localtime_r(&t, &expected);
    EXPECT_TRUE(Same(wallclock::LocalTimeOf(t), expected)) << t;
  }
}

}  // namespace
