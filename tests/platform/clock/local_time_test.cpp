#include "platform/clock/local_time.h"
#include "tests/support/calendar.h"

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

// Local fields count as the same fields in UTC whatever the zone says of them (a time that central
// Europe skips when its clocks go forward included), and come back unchanged.
TEST(LocalAsUtc, CountsTheFieldsAsUtcAndBack) {
  const struct {
    int year, month, day, hour, minute, second;
    std::time_t secs;
  } cases[] = {
      {2026, 3, 29, 2, 30, 0, 1774751400},
      {2026, 3, 29, 3, 0, 0, 1774753200},
      {2024, 2, 29, 23, 45, 7, 1709250307},
      {1970, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    std::tm local = testsupport::CalendarFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    local.tm_isdst = 1;  // what localtime_r says of the local offset plays no part
    local.tm_gmtoff = 7200;
    EXPECT_EQ(wallclock::LocalAsUtc(local), c.secs) << c.year << "-" << c.month << "-" << c.day;
    const std::tm back = wallclock::UtcFieldsOf(c.secs);
    EXPECT_EQ(back.tm_year, local.tm_year);
    EXPECT_EQ(back.tm_mon, local.tm_mon);
    EXPECT_EQ(back.tm_mday, local.tm_mday);
    EXPECT_EQ(back.tm_hour, local.tm_hour);
    EXPECT_EQ(back.tm_min, local.tm_min);
    EXPECT_EQ(back.tm_sec, local.tm_sec);
  }
}

}  // namespace
