/*
 * Checks the arithmetic behind time-bucket names. GetMin folds a minute into its five-minute
 * bucket but sends multiples of five to 0, and GetMinGoal folds a minute into a quarter whose
 * upper bound is inclusive. The suffix builders join year, month, day, hour and bucket minute as
 * unpadded numbers. DateTimeText is zero padded, and ReadDateTimeText accepts only that exact
 * shape and real calendar dates. SetClock replaces the source of Now(), and nullptr restores the
 * system clock.
 */
#include "ssp/mongoClient/time_buckets.h"

#include <gtest/gtest.h>

#include "tests/ssp/mongoClient/local_time.h"

namespace mongoClient {
namespace {

TEST(GetMin, EveryMultipleOfFiveGivesZero) {
  for (int k = 0; k < 60; ++k) {
    // Multiples of five (5, 10, … 55) give 0; any other minute rounds down, so 7 gives 5 and 56
    // gives 55.
    const int expected = k % 5 == 0 ? 0 : k - k % 5;
    EXPECT_EQ(GetMin(k), expected) << k;
  }
  EXPECT_EQ(GetMin(5), 0);
  EXPECT_EQ(GetMin(7), 5);
  EXPECT_EQ(GetMin(56), 55);
}

TEST(GetMinGoal, QuarterBoundsIncludeTheirLastMinute) {
  struct Case {
    int minute;
    int quarter;
  };
  // Each quarter q covers minutes q+1 to q+15, so 15 gives 0 and 16 gives 15. Minute 0 gives 0,
  // and the out-of-range 60 and -1 also give 0.
  const Case cases[] = {{0, 0},   {15, 0},  {16, 15}, {30, 15}, {31, 30}, {45, 30},
                        {46, 45}, {59, 45}, {60, 0},  {-1, 0},  {47, 45}, {7, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetMinGoal(c.minute), c.quarter) << c.minute;
  }
}

TEST(Suffixes, AreUnpaddedNumbersOfLocalTime) {
  struct Case {
    TimePoint when;
    std::string five;
    std::string quarter;
    std::string hour;
  };
  // Year, month, day, hour and minute part with nothing between: 2026|3|7|9|5.
  const Case cases[] = {
      {LocalAt(2026, 3, 7, 9, 7, 42), "20263795", "20263790", "20263790"},
      {LocalAt(2026, 3, 7, 9, 5, 0), "20263790", "20263790", "20263790"},
      {LocalAt(2026, 3, 7, 9, 47, 0), "202637945", "202637945", "20263790"},
      {LocalAt(2026, 3, 7, 9, 30, 0), "20263790", "202637915", "20263790"},
      {LocalAt(2026, 12, 14, 23, 58, 0), "202612142355", "202612142345", "20261214230"},
  };

  for (const Case& c : cases) {
    const std::tm local = LocalTime(c.when);
    EXPECT_EQ(FiveMinuteSuffix(local), c.five);
    EXPECT_EQ(QuarterHourSuffix(local), c.quarter);
    EXPECT_EQ(HourSuffix(local), c.hour);
  }
  // Nothing is padded, so these two different hours share one suffix.
  EXPECT_EQ(FiveMinuteSuffix(LocalTime(LocalAt(2026, 1, 11, 15, 0, 0))),
            FiveMinuteSuffix(LocalTime(LocalAt(2026, 11, 1, 15, 0, 0))));
}

TEST(DateTimeText, IsZeroPaddedLocalTime) {
  EXPECT_EQ(DateTimeText(LocalTime(LocalAt(2026, 3, 7, 9, 7, 42))), "2026-03-07 09:07:42");
  EXPECT_EQ(DateTimeText(LocalTime(LocalAt(2026, 12, 14, 23, 58, 0))), "2026-12-14 23:58:00");
}

TEST(DateTimeText, IsReadBackOnlyInItsOwnFormAndWithinTheCalendar) {
  for (const char* text : {"2026-03-07 09:07:42", "2024-02-29 23:59:59", "1970-01-01 00:00:00",
                           "2026-12-31 00:00:00"}) {
    // Each valid text parses and formats back to the same characters.
    const std::optional<std::tm> fields = ReadDateTimeText(text);
    ASSERT_TRUE(fields) << text;
    EXPECT_EQ(DateTimeText(*fields), text);
  }
  for (const char* text :
       {"", "2026-03-07 09:07", "2026-03-07 09:07:42x", "2026-3-07 09:07:42", "2026-03-07T09:07:42",
        " 026-03-07 09:07:42", "+026-03-07 09:07:42", "2026-03-07 09:07:-1", "0000-03-07 09:07:42",
        "2026-13-07 09:07:42", "2026-00-07 09:07:42", "2026-03-00 09:07:42", "2026-04-31 09:07:42",
        "2025-02-29 09:07:42", "1900-02-29 09:07:42", "2026-03-07 24:00:00", "2026-03-07 09:60:00",
        "2026-03-07 09:07:60"}) {
    EXPECT_FALSE(ReadDateTimeText(text)) << text;
  }
}

TEST(Clock, CanBeReplacedAndRestored) {
  const TimePoint fixed = LocalAt(2026, 3, 7, 9, 7, 42);
  SetClock([fixed] { return fixed; });
  EXPECT_EQ(Now(), fixed);
  SetClock(nullptr);
  // Once restored, Now() follows the system clock: later than a century before fixed, and no
  // longer equal to it.
  EXPECT_GT(Now(), fixed - std::chrono::hours(24 * 365 * 100));
  EXPECT_NE(Now(), fixed);
}

}  // namespace
}  // namespace mongoClient
