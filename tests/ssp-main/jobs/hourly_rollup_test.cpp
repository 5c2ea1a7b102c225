// The hourly roll-up against the suite's MariaDB server. Each test works in a window of its own
// (years no other test uses), so the tests may run at the same time as each other and as the
// other jobs' tests that share the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ssp-main/jobs/hourly_rollup.h"
#include "ssp/db/db.h"
#include "ssp/logger/logger.h"
#include "tests/ssp-main/jobs/job_tables.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_servers.h"

namespace {

using Opt = std::optional<std::string>;

// Expected to be reported with browser "Mobile Safari" and device_type 1.
constexpr const char* kIphone =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.1.2 Mobile/15E148 Safari/604.1";
// Expected to be reported with browser "Chrome" and device_type 2.
constexpr const char* kDesktopChrome =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// One report bucket row; unset members are written as NULL.
struct Bucket {
  // Kept as text and bound as given; the tests use unpadded forms such as "2031-5-1 18:0:00".
  std::string data_hour;
  int64_t bidderid = 7;
  Opt zone_id = "101";
  int64_t banner_type = 0;
  Opt country = "US";
  Opt domain = "news.example";
  Opt os = "iOS";
  Opt ip = "10.0.0.1";
  Opt user_agent = kIphone;
  Opt language = "en";
  // An empty string, unlike std::nullopt, is bound as text rather than NULL.
  Opt currency = "";
  std::optional<int64_t> age = 31;
  Opt gender = "F";
  std::optional<int64_t> device_type = 0;
  Opt device_make = "Apple";
  Opt device_model = "iPhone";
  Opt page_url = "https://news.example/a b";
  Opt ref_url = "";
  int64_t request_count = 0;
  int64_t response_count = 0;
  int64_t win_notice_count = 0;
  int64_t impression_count = 0;
  // Decimal amounts are passed as text; the report prints sums with six decimals.
  std::string total_amount = "0";
  std::string admin_share = "0";
};

// Binds the 24 placeholders in column order. date_created is a fixed old stamp, so a report's
// date_created can only come from the run's own clock.
void Insert(const Bucket& b) {
  db::QueryResult r = db::DbQuery(
      "INSERT INTO wz_zu_ssp_advanced_reports_bkt (data_hour,bidderid,zone_id,banner_type,"
      "country,domain,os,ip,user_agent,language,currency,age,gender,device_type,device_make,"
      "device_model,page_url,ref_url,request_count,response_count,win_notice_count,"
      "impression_count,total_amount,admin_share,date_created) VALUES "
      "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'2000-01-01 00:00:00')",
      b.data_hour, b.bidderid, b.zone_id, b.banner_type, b.country, b.domain, b.os, b.ip,
      b.user_agent, b.language, b.currency, b.age, b.gender, b.device_type, b.device_make,
      b.device_model, b.page_url, b.ref_url, b.request_count, b.response_count, b.win_notice_count,
      b.impression_count, b.total_amount, b.admin_share);
  ASSERT_FALSE(r.err) << r.err->message;
  r.rows->Close();
}

// Forgets what an earlier run of the same test left in its years.
void ClearYears(int first, int last) {
  // Whole calendar years, quoted as SQL literals. Only integers are spliced into the statement.
  const std::string from = "'" + std::to_string(first) + "-01-01 00:00:00'";
  const std::string to = "'" + std::to_string(last) + "-12-31 23:59:59'";
  testsupport::Execute("DELETE FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour BETWEEN " +
                       from + " AND " + to);
  // Also clears the periods recorded for this job in those years, so a rerun of a test is not met
  // by the records of an earlier run.
  testsupport::Execute(
      "DELETE FROM wz_ssp_job_periods WHERE job = 'processSspMysqlCron' AND "
      "period_start BETWEEN " +
          from + " AND " + to,
      {});
  testsupport::Execute("DELETE FROM wz_zu_ssp_advanced_reports WHERE date_time BETWEEN " + from +
                       " AND " + to);
}

// A written report row, every column as text.
struct Report {
  // Cells are kept in the order of kReportColumns, which operator[] relies on.
  std::vector<std::string> cells;
  const std::string& operator[](const char* column) const;
};

// This order fixes both the SELECT list in ReportRows and the cell index that operator[] returns.
const char* const kReportColumns[] = {
    "bidderid",
    "banner_type",
    "zone_id",
    "country",
    "country_name",
    "domain",
    "os",
    "ip",
    "user_agent",
    "browser",
    "language",
    "currency",
    "age",
    "gender",
    "device_type",
    "device_make",
    "device_model",
    "page_url",
    "ref_url",
    "request_count",
    "response_count",
    "win_notice_count",
    "test_win_notice_count",
    "click_count",
    "impression_count",
    "total_amount",
    "admin_share",
    "date_time",
    "date_created",
};

// A linear search by name. An unknown name returns a placeholder text instead of indexing out of
// range, so a mistyped column fails as a readable mismatch.
const std::string& Report::operator[](const char* column) const {
  for (size_t i = 0; i < std::size(kReportColumns); ++i) {
    if (std::string(kReportColumns[i]) == column) {
      return cells[i];
    }
  }
  static const std::string none = "<no such column>";
  return none;
}

// The rows written with date_time `stamp`, in zone_id, banner_type, device_type order.
std::vector<Report> ReportRows(const std::string& stamp) {
  std::string columns;
  for (const char* c : kReportColumns) {
    columns += (columns.empty() ? "" : ",") + std::string(c);
  }
  // id is the last sort key, so rows equal on zone, banner and device type, such as the three zone
  // 0 rows, come back in insertion order.
  db::QueryResult r = db::DbQuery("SELECT " + columns +
                                      " FROM wz_zu_ssp_advanced_reports WHERE date_time = ? "
                                      "ORDER BY zone_id, banner_type, device_type, id",
                                  stamp);
  std::vector<Report> out;
  if (r.err) {
    ADD_FAILURE() << r.err->message;
    return out;
  }
  // Every cell is a string destination; ScanInto returns a falsy value on success.
  while (r.rows->Next()) {
    Report row;
    row.cells.resize(std::size(kReportColumns));
    std::vector<db::Dest> dests;
    for (std::string& cell : row.cells) {
      dests.emplace_back(&cell);
    }
    EXPECT_FALSE(r.rows->ScanInto(dests));
    out.push_back(std::move(row));
  }
  r.rows->Close();
  return out;
}

class HourlyRollup : public ::testing::Test {
 protected:
  void SetUp() override {
    db::SetDataSource(std::nullopt);  // the suite's server, through the settings
  }
  // Resets the source, since one test points it at an address where nothing listens.
  void TearDown() override { db::SetDataSource(std::nullopt); }

  // Three hours ahead of UTC: the window and the stamps follow the local clock's fields.
  testsupport::ZoneScope zone_{"XYZ-3"};

  // Three captures: the job log, where each run writes two lines; stderr, which gets the closing
  // line; and stdout, which gets the query text.
  testsupport::LogCapture log_{logger::Log};
  testsupport::LogCapture stderr_{logger::Stderr};
  testsupport::LogCapture stdout_{logger::Stdout};
};

// The windows these tests expect start 20 hours before the run's hour and end 2½ hours after it. A
// run at 08:05 on 10 January gives 2032-01-09 12:00 to 2032-01-10 10:30. Each report row takes the
// window start as its date_time.
TEST_F(HourlyRollup, BucketRowsOfTheWindowBecomeReportRows) {
  ClearYears(2031, 2031);
  // The window of a run at 14:37 on 2 May 2031: 2031-05-01 18:00:00 to 2031-05-02 16:30:00.
  Bucket a{.data_hour = "2031-5-1 18:0:00", .request_count = 3, .total_amount = "0.5"};
  Bucket a2 = a;
  a2.data_hour = "2031-5-2 16:30:00";  // both bounds are inside
  a2.response_count = 2;
  a2.win_notice_count = 1;
  a2.impression_count = 1;
  a2.total_amount = "0.25";
  a2.admin_share = "0.125";
  Bucket outside_before = a;
  outside_before.data_hour = "2031-5-1 17:45:00";
  Bucket outside_after = a;
  outside_after.data_hour = "2031-5-2 16:45:00";

  Bucket desktop{.data_hour = "2031-5-2 9:15:00",
                 .zone_id = "202",
                 .country = "DEU",
                 .user_agent = kDesktopChrome,
                 .request_count = 5};
  Bucket other_banner = desktop;
  other_banner.banner_type = 1;  // differs only in banner_type: a row of its own
  Bucket other_device = desktop;
  other_device.device_type = 4;  // differs only in device_type: same device class

  // Every optional column is NULL, to show how the roll-up fills empty texts, numbers, browser and
  // device class.
  Bucket bare{.data_hour = "2031-5-2 12:0:00",
              .zone_id = "303",
              .country = std::nullopt,
              .domain = std::nullopt,
              .os = std::nullopt,
              .ip = std::nullopt,
              .user_agent = std::nullopt,
              .language = std::nullopt,
              .currency = std::nullopt,
              .age = std::nullopt,
              .gender = std::nullopt,
              .device_type = std::nullopt,
              .device_make = std::nullopt,
              .device_model = std::nullopt,
              .page_url = std::nullopt,
              .ref_url = std::nullopt,
              .request_count = 1};
  Bucket unknown_country = desktop;
  unknown_country.zone_id = "404";
  unknown_country.country = "ZZ";
  unknown_country.user_agent = "";

  // Zone ids that do not read as integers (app traffic has none): written as zone 0.
  Bucket letters = desktop;
  letters.zone_id = "abc";
  Bucket empty_zone = desktop;
  empty_zone.zone_id = "";
  Bucket null_zone = desktop;
  null_zone.zone_id = std::nullopt;

  for (const Bucket& b : {a, a2, outside_before, outside_after, desktop, other_banner, other_device,
                          bare, unknown_country, letters, empty_zone, null_zone}) {
    Insert(b);
  }

  sspmain::runSspMysqlCron(testsupport::LocalClock(2031, 5, 2, 14, 37, 42));

  std::vector<Report> rows = ReportRows("2031-05-01 18:00:00");
  // Nine rows: three zone 0 groups, zone 101 with a and a2 summed, three zone 202 rows, then zones
  // 303 and 404. The two buckets just outside the window are left out.
  ASSERT_EQ(rows.size(), 9u);
  for (int i : {0, 1, 2}) {  // "abc", "" and NULL: three groups, each with zone 0
    EXPECT_EQ(rows[i]["zone_id"], "0");
    EXPECT_EQ(rows[i]["request_count"], "5");
    EXPECT_EQ(rows[i]["country_name"], "Germany");
  }
  rows.erase(rows.begin(), rows.begin() + 3);

  const Report& phone = rows[0];  // zone 101: the two bucket rows of the window, summed
  EXPECT_EQ(phone["bidderid"], "7");
  EXPECT_EQ(phone["zone_id"], "101");
  EXPECT_EQ(phone["country"], "US");
  EXPECT_EQ(phone["country_name"], "United States");
  EXPECT_EQ(phone["browser"], "Mobile Safari");
  EXPECT_EQ(phone["device_type"], "1");
  EXPECT_EQ(phone["user_agent"], kIphone);
  EXPECT_EQ(phone["domain"], "news.example");
  EXPECT_EQ(phone["page_url"], "https://news.example/a b");
  EXPECT_EQ(phone["age"], "31");
  EXPECT_EQ(phone["request_count"], "6");
  EXPECT_EQ(phone["response_count"], "2");
  EXPECT_EQ(phone["win_notice_count"], "1");
  EXPECT_EQ(phone["impression_count"], "1");
  // 0.5 + 0.25 = 0.75 and 0 + 0.125 = 0.125, printed with six decimals.
  EXPECT_EQ(phone["total_amount"], "0.750000");
  EXPECT_EQ(phone["admin_share"], "0.125000");
  EXPECT_EQ(phone["date_time"], "2031-05-01 18:00:00");
  // date_created keeps the run's seconds, while the log lines below show the run time cut to the
  // minute.
  EXPECT_EQ(phone["date_created"], "2031-05-02 14:37:42");

  for (int i : {1, 2, 3}) {  // zone 202: banner 0 with device types 0 and 4, then banner 1
    EXPECT_EQ(rows[i]["zone_id"], "202");
    EXPECT_EQ(rows[i]["country_name"], "Germany");  // found by its three-letter code
    EXPECT_EQ(rows[i]["browser"], "Chrome");
    EXPECT_EQ(rows[i]["device_type"], "2");
    EXPECT_EQ(rows[i]["request_count"], "5");
  }
  EXPECT_EQ(rows[1]["banner_type"], "0");
  EXPECT_EQ(rows[2]["banner_type"], "0");
  EXPECT_EQ(rows[3]["banner_type"], "1");

  const Report& nulls = rows[4];  // zone 303: NULL texts and numbers
  EXPECT_EQ(nulls["country"], "");
  EXPECT_EQ(nulls["country_name"], "");
  EXPECT_EQ(nulls["domain"], "");
  EXPECT_EQ(nulls["user_agent"], "");
  EXPECT_EQ(nulls["browser"], "Other");
  EXPECT_EQ(nulls["device_type"], "2");
  EXPECT_EQ(nulls["age"], "0");
  EXPECT_EQ(nulls["request_count"], "1");

  EXPECT_EQ(rows[5]["zone_id"], "404");
  EXPECT_EQ(rows[5]["country_name"], "");  // a code the table lacks
  EXPECT_EQ(rows[5]["browser"], "Other");
  EXPECT_EQ(rows[5]["device_type"], "2");

  const std::string log = log_.Text();
  EXPECT_NE(log.find("MYSQL to MYSQL Migration started at 2031-05-02 14:37:00\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("MYSQL to MYSQL Migration ended at 2031-05-02 14:37:00\n"), std::string::npos);
  // Exactly two lines: the opening and the closing line, nothing per row.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  const std::string err = stderr_.Text();
  EXPECT_NE(err.find("MYSQL to MYSQL Migration ended at 2031-05-02 14:37:00"), std::string::npos);
  // stdout holds only the query text rollupQuery builds for this window, plus a newline.
  EXPECT_EQ(stdout_.Text(),
            sspmain::rollupQuery({"2031-05-01 18:00:00", "2031-05-02 16:30:00"}) + "\n");
}

// With no buckets in the window, no report rows are written, yet both log lines and the query text
// still appear.
TEST_F(HourlyRollup, EmptyWindowWritesOnlyTheLines) {
  ClearYears(2032, 2032);
  sspmain::runSspMysqlCron(testsupport::LocalClock(2032, 1, 10, 8, 5, 0));

  EXPECT_TRUE(ReportRows("2032-01-09 12:00:00").empty());
  const std::string log = log_.Text();
  EXPECT_NE(log.find("MYSQL to MYSQL Migration started at 2032-01-10 08:05:00"), std::string::npos)
      << log;
  EXPECT_NE(log.find("MYSQL to MYSQL Migration ended at 2032-01-10 08:05:00"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  EXPECT_NE(stderr_.Text().find("MYSQL to MYSQL Migration ended at 2032-01-10 08:05:00"),
            std::string::npos);
  EXPECT_EQ(stdout_.Text(),
            sspmain::rollupQuery({"2032-01-09 12:00:00", "2032-01-10 10:30:00"}) + "\n");
}

// The runs at 10:02 and 11:02 have windows from 14:00 and 15:00 of the previous day, ending 12:30
// and 13:30. The 9:30 bucket lies in both, so it is written twice, each time with its own
// date_created.
TEST_F(HourlyRollup, ConsecutiveRunsWriteOverlappingHoursAgain) {
  ClearYears(2033, 2033);
  Insert(Bucket{.data_hour = "2033-3-1 9:30:00", .request_count = 2});

  sspmain::runSspMysqlCron(testsupport::LocalClock(2033, 3, 1, 10, 2, 0));
  sspmain::runSspMysqlCron(testsupport::LocalClock(2033, 3, 1, 11, 2, 0));

  std::vector<Report> first = ReportRows("2033-02-28 14:00:00");
  std::vector<Report> second = ReportRows("2033-02-28 15:00:00");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(first[0]["request_count"], "2");
  EXPECT_EQ(second[0]["request_count"], "2");
  EXPECT_EQ(second[0]["date_created"], "2033-03-01 11:02:00");
}

// Against an unreachable server, the log gets the opening line and one error line. Nothing reaches
// stdout or stderr, not even the query.
TEST_F(HourlyRollup, DatabaseDownEndsTheRunWithoutClosingLine) {
  db::DataSource nowhere = db::DataSourceFromSettings();
  nowhere.address = "127.0.0.1:1";  // nothing listens there
  db::SetDataSource(nowhere);

  sspmain::runSspMysqlCron(testsupport::LocalClock(2034, 6, 1, 12, 0, 0));

  const std::string log = log_.Text();
  EXPECT_NE(log.find("MYSQL to MYSQL Migration started at 2034-06-01 12:00:00"), std::string::npos);
  EXPECT_EQ(log.find("ended at"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // opening line, the error
  EXPECT_EQ(stdout_.Text(), "");
  EXPECT_EQ(stderr_.Text(), "");
}

// Three threads run at minutes 2, 40 and 50 of the same hour. A single row with count 2, rather
// than two or three rows, shows the hour was written once.
TEST_F(HourlyRollup, OneRunPerHourWritesWhateverRestartsAndOtherProcessesDo) {
  ClearYears(2035, 2035);
  Insert(Bucket{.data_hour = "2035-3-1 9:30:00", .request_count = 2});
  // A restart at 10:40 and a second process at 10:50 fall in the hour of the 10:02 run.
  std::vector<std::thread> runs;
  for (int minute : {2, 40, 50}) {
    runs.emplace_back(
        [minute] { sspmain::runSspMysqlCron(testsupport::LocalClock(2035, 3, 1, 10, minute, 0)); });
  }
  for (std::thread& t : runs) {
    t.join();
  }
  const std::vector<Report> rows = ReportRows("2035-02-28 14:00:00");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["request_count"], "2");
}

}  // namespace
