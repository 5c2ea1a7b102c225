// The names a saver writes against the names a job reads, over the times where a concatenation
// of calendar fields goes wrong first: hour, day, month and year boundaries, a leap day, and
// every minute of one hour.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock/local_time.h"
#include "ssp-main/jobs/five_minute_copy.h"
#include "ssp-main/jobs/quarter_hour_window.h"
#include "ssp-main/jobs/vast_count_job.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/time_buckets.h"
#include "tests/support/calendar.h"

namespace sspmain {
namespace {

// The fields with the weekday and day of the year filled in, as the clock gives them.
std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
  const std::tm t = testsupport::CalendarFields(year, month, day, hour, minute, second);
  return wallclock::UtcFieldsOf(wallclock::LocalAsUtc(t));
}

std::vector<std::tm> Times() {
  std::vector<std::tm> out;
  for (int minute = 0; minute < 60; ++minute) {
    out.push_back(Fields(2026, 3, 7, 9, minute, 42));
  }
  const std::tm edges[] = {
      Fields(2026, 3, 7, 9, 59, 59),   Fields(2026, 3, 7, 10, 0, 0),
      Fields(2026, 3, 7, 23, 59, 59),  Fields(2026, 3, 8, 0, 0, 0),
      Fields(2026, 4, 30, 23, 58, 0),  Fields(2026, 5, 1, 0, 14, 0),
      Fields(2026, 2, 28, 23, 46, 0),  Fields(2028, 2, 29, 23, 59, 0),
      Fields(2026, 12, 31, 23, 59, 59), Fields(2027, 1, 1, 0, 0, 0),
      Fields(2026, 1, 11, 15, 0, 0),   Fields(2026, 11, 1, 15, 0, 0),
      Fields(2026, 10, 9, 9, 15, 0),   Fields(2026, 10, 9, 9, 16, 0),
  };
  out.insert(out.end(), std::begin(edges), std::end(edges));
  return out;
}

std::string Shown(const std::tm& t) { return mongoClient::DateTimeText(t); }

TEST(PeriodNames, TheCopyDrainsTheListTheSaversWrite) {
  for (const std::tm& t : Times()) {
    EXPECT_EQ(std::string(mongoClient::kRequestList) + CopiedListSuffix(t),
              std::string(mongoClient::kRequestList) + mongoClient::FiveMinuteSuffix(t))
        << Shown(t);
  }
}

TEST(PeriodNames, TheQuarterJobReadsTheCollectionTheCopyWrites) {
  for (const std::tm& t : Times()) {
    // An event recorded at t is stored in the collection of its own date-time's quarter.
    const std::string datetime = mongoClient::DateTimeText(t);
    const std::optional<std::string> stored = mongoClient::QuarterOfDateTime(datetime);
    ASSERT_TRUE(stored.has_value()) << datetime;
    EXPECT_EQ(*stored, mongoClient::QuarterHourSuffix(t)) << datetime;
    // The job's quarter holding t reads that collection, and its events' time range holds t.
    const std::time_t at = wallclock::LocalAsUtc(t);
    const BucketWindow w = quarterWindow(at - at % kQuarterSeconds);
    EXPECT_NE(std::find(w.collectionSuffixes.begin(), w.collectionSuffixes.end(), *stored),
              w.collectionSuffixes.end())
        << datetime << " in the quarter from " << w.from;
    EXPECT_LE(w.from, datetime);
    EXPECT_LT(datetime, w.to);
  }
}

TEST(PeriodNames, TheVastJobReadsTheCollectionTheTrackingRouteWrites) {
  for (const std::tm& t : Times()) {
    const std::string datetime = mongoClient::DateTimeText(t);
    const std::time_t at = wallclock::LocalAsUtc(t);
    const VastHour hour = vastHourAt(at - at % kVastCountJob.length);
    EXPECT_EQ(mongoClient::kVastCollection + hour.tableSuffix,
              mongoClient::kVastCollection + mongoClient::HourSuffix(t))
        << datetime;
    EXPECT_LE(hour.from, datetime);
    EXPECT_LT(datetime, hour.to);
  }
}

// The texts the report rows and log lines carry, one case per form.
TEST(PeriodNames, ReportTextsKeepTheirForms) {
  const BucketWindow q = quarterWindow(wallclock::LocalAsUtc(Fields(2021, 2, 28, 23, 0, 0)));
  EXPECT_EQ(q.tableSuffix, "2021228230");
  EXPECT_EQ(q.dataHour, "2021-2-28 23:0:00");
  EXPECT_EQ(q.from, "2021-02-28 23:00:00");
  EXPECT_EQ(q.to, "2021-02-28 23:15:00");
  const BucketWindow q15 = quarterWindow(wallclock::LocalAsUtc(Fields(2021, 3, 1, 9, 15, 0)));
  EXPECT_EQ(q15.tableSuffix, "202131915");
  EXPECT_EQ(q15.dataHour, "2021-3-1 9:15:00");
  EXPECT_EQ(q15.collectionSuffixes, (std::vector<std::string>{"20213190", "202131915"}));
  const VastHour h = vastHourAt(wallclock::LocalAsUtc(Fields(2021, 1, 5, 9, 0, 0)));
  EXPECT_EQ(h.tableSuffix, "20211590");
  EXPECT_EQ(h.datetime, "2021-1-5 9:00:00");
  EXPECT_EQ(h.to, "2021-01-05 10:00:00");
  EXPECT_EQ(mongoClient::MinuteText(Fields(2021, 3, 1, 10, 5, 31)), "2021-03-01 10:05:00");
  EXPECT_EQ(mongoClient::DateTimeText(Fields(2021, 3, 1, 10, 5, 31)), "2021-03-01 10:05:31");
}

}  // namespace
}  // namespace sspmain
