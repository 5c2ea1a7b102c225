/*
 * Checks the zero padding and minute rounding helpers of the period jobs against tables of cases.
 */
#include "ssp-main/jobs/job_time.h"

#include <gtest/gtest.h>

#include <string>

namespace sspmain {
namespace {

TEST(AddZeros, PadsOneCharacterTexts) {
  struct Case {
    int64_t count;
    std::string text;
  };
  // Only texts of one character are padded, so -3 stays as it is.
  for (const Case& c : {Case{0, "00"}, Case{7, "07"}, Case{9, "09"}, Case{10, "10"}, Case{12, "12"},
                        Case{59, "59"}, Case{2021, "2021"}, Case{-3, "-3"}}) {
    EXPECT_EQ(AddZeros(c.count), c.text) << c.count;
  }
}

TEST(JobMinutes, FiveMinuteAndQuarterHourRules) {
  struct Case {
    int minute;
    int five;
    int quarter;
  };
  // From the cases: GetMinalt floors to five minutes, except that a multiple of five gives 0. For
  // minutes 1 to 59, GetMin floors the minute before to a quarter, so 16 gives 15 and 15 gives 0;
  // both 0 and 60 give 0.
  for (const Case& c : {Case{0, 0, 0}, Case{4, 0, 0}, Case{5, 0, 0}, Case{6, 5, 0}, Case{15, 0, 0},
                        Case{16, 15, 15}, Case{22, 20, 15}, Case{30, 0, 15}, Case{31, 30, 30},
                        Case{45, 0, 30}, Case{46, 45, 45}, Case{59, 55, 45}, Case{60, 0, 0}}) {
    EXPECT_EQ(GetMinalt(c.minute), c.five) << c.minute;
    EXPECT_EQ(GetMin(c.minute), c.quarter) << c.minute;
  }
}

}  // namespace
}  // namespace sspmain
