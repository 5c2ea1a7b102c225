/*
 * Checks three pieces of the hourly rollup job: the window it derives from a run time, the
 * aggregate statement built for a window, and the device code it gives a parsed user agent. The
 * window cases pass the newest period that DuePeriods returns for the hourly job to rollupWindow.
 * The other two tests call rollupQuery and devicetype directly.
 */
#include <gtest/gtest.h>

#include "platform/useragent/parser.h"
#include "ssp-main/jobs/hourly_rollup.h"
#include "ssp-main/jobs/hourly_rollup_rows.h"
#include "tests/support/calendar.h"

namespace {

std::tm Local(int year, int month, int day, int hour, int minute) {
  return testsupport::CalendarFields(year, month, day, hour, minute);
}

// Each expected window starts 20 hours before the hour the run falls in and ends 2.5 hours after
// that hour. A run at 14:37 or at 14:00 on May 2 gives 18:00 on May 1 to 16:30 on May 2. The cases
// cross a month end, a leap day and both sides of a year end.
TEST(HourlyRollupWindow, TwentyHoursBackToTwoAndAHalfAhead) {
  struct Case {
    std::tm run;
    const char* start;
    const char* end;
  };
  const Case cases[] = {
      {Local(2021, 5, 2, 14, 37), "2021-05-01 18:00:00", "2021-05-02 16:30:00"},
      {Local(2021, 5, 2, 14, 0), "2021-05-01 18:00:00", "2021-05-02 16:30:00"},
      {Local(2021, 3, 1, 3, 10), "2021-02-28 07:00:00", "2021-03-01 05:30:00"},
      {Local(2024, 3, 1, 10, 59), "2024-02-29 14:00:00", "2024-03-01 12:30:00"},  // leap day
      {Local(2021, 1, 1, 0, 5), "2020-12-31 04:00:00", "2021-01-01 02:30:00"},
      {Local(2021, 12, 31, 22, 45), "2021-12-31 02:00:00", "2022-01-01 00:30:00"},
  };
  for (const Case& c : cases) {
    // back() is the newest of the due periods, and the window is built from it alone.
    const sspmain::RollupWindow w =
        sspmain::rollupWindow(sspmain::DuePeriods(sspmain::kHourlyRollupJob, c.run).back());
    EXPECT_EQ(w.start, c.start);
    EXPECT_EQ(w.end, c.end);
  }
}

TEST(HourlyRollupWindow, StatementNamesTheWindowAndGroupsByTheKeys) {
  const std::string keys =
      "bidderid,banner_type,zone_id,country,domain,os,ip,user_agent,language,currency,age,"
      "gender,device_type,device_make,device_model,page_url,ref_url";
  // The SELECT and GROUP BY lists name the same seventeen keys in the same order. The window's
  // bounds appear quoted inside the text, and BETWEEN includes both of them.
  EXPECT_EQ(sspmain::rollupQuery({"2021-05-01 18:00:00", "2021-05-02 16:30:00"}),
            "SELECT " + keys +
                ",SUM(request_count) AS request_count,SUM(response_count) AS response_count,"
                "SUM(win_notice_count) AS win_notice_count,SUM(test_win_notice_count) AS "
                "test_win_notice_count,SUM(click_count) AS click_count,SUM(impression_count) AS "
                "impression_count,SUM(total_amount) AS total_amount,SUM(admin_share) AS "
                "admin_share FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour BETWEEN "
                "'2021-05-01 18:00:00' AND '2021-05-02 16:30:00' GROUP BY " +
                keys);
}

TEST(HourlyRollupDeviceClass, PhonesAndTabletsAreOneEverythingElseTwo) {
  struct Case {
    const char* ua;
    int64_t expected;
  };
  // iPhone, iPad and Android phone agents map to 1. A desktop agent, a crawler that sends a mobile
  // Android agent, the empty text and junk all map to 2, so anything not read as a handheld device
  // falls to 2.
  const Case cases[] = {
      {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
       "like Gecko) Version/17.1.2 Mobile/15E148 Safari/604.1",
       1},
      {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/16.6 Mobile/15E148 Safari/604.1",
       1},
      {"Mozilla/5.0 (Linux; Android 13; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/119.0.6045.163 Mobile Safari/537.36",
       1},
      {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36",
       2},
      {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, "
       "like Gecko) Chrome/119.0.6045.199 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
       "+http://www.google.com/bot.html)",
       2},
      {"", 2},
      {"not a browser at all", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sspmain::devicetype(sspmain::UserAgents().Parse(c.ua)), c.expected) << c.ua;
  }
}

}  // namespace
