// The fifteen-minute job against the suite's MongoDB (FerretDB) and MariaDB servers. Each test
// reads and writes quarters of its own, in years no other test uses (2047 to 2049), so it may
// run beside the others and beside the other jobs' tests that share the bucket table.
#include "ssp-main/jobs/quarter_hour_aggregation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "tests/ssp-main/jobs/event_collections.h"
#include "tests/ssp-main/jobs/job_tables.h"
#include "tests/support/calendar.h"
#include "tests/support/log_capture.h"
#include "tests/support/redis_server.h"

namespace {

using testsupport::LocalClock;
using testsupport::LogCapture;
using testsupport::Messages;
using testsupport::TextRow;

// Two hours ahead of UTC, no daylight-saving time.
constexpr const char* kZone = "XST-2";

// Bid requests as the events carry them under "data".
const std::string kDataA =
    R"({"id":"br-a","imp":[{"id":"1"}],"site":{"id":"321","domain":"news.test",)"
    R"j("page":"http://news.test/a%20b+c"},"device":{"ua":"Mozilla/5.0 (X11; Linux)",)j"
    R"("geo":{"country":"USA"},"ip":"10.0.0.1","os":"Linux","make":"Acme","model":"A1",)"
    R"("language":"en","devicetype":2},"user":{"gender":"M","yob":1990},"cur":["USD"],"at":1})";
// Has no "imp", no "cur" and no "yob", so its rows show age as the data hour's year (2047 here,
// since 2047 − 0). Its page holds "%zz", which is no valid escape, and the rows keep it exactly as
// written, while kDataA's "a%20b+c" comes back as "a b c".
const std::string kDataB =
    R"({"id":"br-b","site":{"id":"322","domain":"b.test","page":"http://b.test/a%zzb"},)"
    R"("device":{"ua":"UA-B","geo":{"country":"DEU"},"ip":"10.0.0.2","os":"Android",)"
    R"("make":"Bee","model":"B2","language":"de"},"user":{"gender":"F"}})";
// An OpenRTB 3.0 request: site, device and user sit under "context".
const std::string kData30 =
    R"({"id":"r3","context":{"site":{"id":"321","domain":"news.test"},)"
    R"("device":{"ua":"UA-3","ip":"10.0.0.3"},"user":{"yob":1980}},"item":[{"id":"1"}]})";

// Builds a request event. The datetime decides which quarter counts the event, whatever collection
// it is stored in. The default, 23:03 on 28 February 2047, falls in the quarter from 23:00.
std::string RequestEvent(const std::string& data, int bidder, const std::string& ver = "2.5",
                         const std::string& at = "2047-02-28 23:03:00") {
  // `data` goes in unquoted, so it must already be a JSON object. `bidder` becomes a JSON number.
  return R"({"requestId":"ad-1","data":)" + data + R"(,"bidderid":)" + std::to_string(bidder) +
         R"(,"ver":")" + ver + R"(","datetime":")" + at + R"("})";
}

// Builds a response event, by default one second after the default request, so it lands in the
// same quarter.
std::string ResponseEvent(const std::string& data, int bidder,
                          const std::string& at = "2047-02-28 23:03:01") {
  // The response names the request "ad-1" and carries version "2.5" whatever the request used.
  return R"({"responseId":"resp-1","data":)" + data + R"(,"requestid":"ad-1","bidderid":)" +
         std::to_string(bidder) + R"(,"ver":"2.5","datetime":")" + at + R"("})";
}

// `price` is spliced in as number text, so "0.0015" and "0.002" sum to a total_amount of 0.0035,
// shown as "0.003500".
std::string WinEvent(const std::string& data, int bidder, const std::string& price,
                     const std::string& at = "2047-02-28 23:03:02") {
  // A win carries one win notice and one impression, and leaves "requestid" and "ver" empty.
  return R"({"responseId":"resp-1","data":)" + data + R"(,"impression":1,"win_notice":1,"price":)" +
         price + R"(,"requestid":"","bidderid":)" + std::to_string(bidder) +
         R"(,"ver":"","datetime":")" + at + R"("})";
}

// Lists the 27 columns that every expected TextRow follows. The 17 key columns run from zone_id to
// ref_url, so index 17 is request_count, which the catch-up tests read. The 8 counts and sums
// follow, then data_hour and date_created.
constexpr const char* kColumns =
    "zone_id,banner_type,bidderid,country,domain,os,ip,user_agent,language,currency,age,gender,"
    "device_type,device_make,device_model,page_url,ref_url,request_count,response_count,"
    "win_notice_count,test_win_notice_count,admin_share,total_amount,click_count,"
    "impression_count,data_hour,date_created";

// The bucket rows of one data_hour whose `count_column` is above 0, by bidder.
std::vector<TextRow> Rows(const std::string& dataHour, const std::string& count_column) {
  // `count_column` is pasted into the SQL, so callers pass only fixed column names, while
  // `dataHour` is bound as a parameter. Ordering by bidderid gives the expected vectors one fixed
  // order.
  return testsupport::SelectRows(std::string("SELECT ") + kColumns +
                                     " FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour = ? "
                                     "AND " +
                                     count_column + " > 0 ORDER BY bidderid",
                                 {dataHour});
}

// Counts every bucket row of the data hour, whatever its counts.
int64_t RowCount(const std::string& dataHour) {
  auto rows = testsupport::SelectRows(
      "SELECT COUNT(*) FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour = ?", {dataHour});
  // Returns -1 when no row comes back, so a failed query is not mistaken for an empty hour.
  return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

// Each test owns its quarters and data hours, so the tests may run at the same time.
class QuarterHourAggregationTest : public ::testing::Test {
 protected:
  // Forgets what an earlier run of the test left in its collections and in its data hour.
  static void Fresh(const std::vector<std::string>& suffixes, const std::string& dataHour) {
    // Each literal is copied into a std::string so `kind + suffix` concatenates. This drops all
    // three event kinds for every suffix given.
    for (const std::string kind : {"ssp_zurequest_", "ssp_zuresponse_", "ssp_zuwinnotice_"}) {
      for (const std::string& suffix : suffixes) {
        // Dropping clears events inserted by an earlier run of the same test, which would
        // otherwise be counted again.
        testsupport::DropCollection(kind + suffix);
      }
    }
    // Removes the bucket rows of the data hour first. A quarter that already has rows counts as
    // done, as the test on rows from before the record shows.
    testsupport::Execute("DELETE FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour = ?",
                         {dataHour});
    // Without this the period record left by an earlier run would mark the quarter finished, and
    // the job would skip it.
    Reopen(dataHour);
  }
  // Forgets that the quarter starting at `dataHour` was finished.
  static void Reopen(const std::string& dataHour) {
    // Records are keyed by the job name 'processSspMongoCron' and the quarter's start text in
    // padded form.
    testsupport::Execute(
        "DELETE FROM wz_ssp_job_periods WHERE job = 'processSspMongoCron' AND period_start = ?",
        {dataHour});
  }
  // Gives 1 once the job has recorded the quarter as finished, 0 while it is still open, and -1 if
  // the query returns nothing.
  static int64_t Recorded(const std::string& dataHour) {
    auto rows = testsupport::SelectRows(
        "SELECT COUNT(*) FROM wz_ssp_job_periods WHERE job = 'processSspMongoCron' AND "
        "period_start = ?",
        {dataHour});
    return rows.empty() ? -1 : std::stoll(rows[0][0]);
  }
  // Puts back the default Mongo options after each test, so the unreachable address set by the
  // MongoDB-down test does not reach the tests after it.
  void TearDown() override { mongoClient::SetMongoOptions(std::nullopt); }

  // Holds kZone for each test of the fixture. Every expected date_created rests on it, since it is
  // two hours behind the local run time, so 00:07 local on 1 March gives 22:07 on 28 February.
  testsupport::ZoneScope zone_{kZone};
};

// The newest quarter due is the one holding the run time minus one hour. For example, 10:22 gives
// 9:22, in the quarter from 9:15; 12:14 gives 11:14, in the quarter from 11:00; 00:03 on New
// Year's Day gives 23:00 of the year before. Suffix and data hour leave month, day, hour and
// minute unpadded.
TEST(QuarterHourWindow, RunMinuteGivesTheNewestQuarterDue) {
  struct Case {
    int year, month, day, hour, minute;
    std::string suffix;
    std::string dataHour;
  };
  for (const Case& c : {
           Case{2021, 3, 1, 0, 7, "2021228230", "2021-2-28 23:0:00"},
           Case{2021, 1, 5, 10, 22, "202115915", "2021-1-5 9:15:00"},
           Case{2021, 1, 1, 0, 3, "20201231230", "2020-12-31 23:0:00"},
           Case{2024, 3, 1, 0, 37, "20242292330", "2024-2-29 23:30:00"},
           // The real minute decides: 15, 30 and 45 give their own quarters.
           Case{2021, 6, 1, 12, 0, "202161110", "2021-6-1 11:0:00"},
           Case{2021, 6, 1, 12, 15, "2021611115", "2021-6-1 11:15:00"},
           Case{2021, 6, 1, 12, 30, "2021611130", "2021-6-1 11:30:00"},
           Case{2021, 6, 1, 12, 45, "2021611145", "2021-6-1 11:45:00"},
           Case{2021, 6, 1, 12, 14, "202161110", "2021-6-1 11:0:00"},
           Case{2021, 6, 1, 12, 19, "2021611115", "2021-6-1 11:15:00"},
           Case{2021, 6, 1, 12, 34, "2021611130", "2021-6-1 11:30:00"},
           Case{2021, 6, 1, 12, 49, "2021611145", "2021-6-1 11:45:00"},
           Case{2021, 6, 1, 12, 59, "2021611145", "2021-6-1 11:45:00"},
       }) {
    // Labels each failure with the run's hour and minute.
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    // The seconds (42) do not move the quarter.
    const std::tm local = testsupport::CalendarFields(c.year, c.month, c.day, c.hour, c.minute, 42);
    const std::vector<std::time_t> due = sspmain::DuePeriods(sspmain::kQuarterHourJob, local);
    // 96 quarters make one day. A span of 95 × 900 seconds from first to last shows they are
    // consecutive quarters with no gap.
    ASSERT_EQ(due.size(), 96u);  // a day of quarters, oldest first
    EXPECT_EQ(due.back() - due.front(), 95 * 900);
    const sspmain::BucketWindow w = sspmain::quarterWindow(due.back());
    EXPECT_EQ(w.tableSuffix, c.suffix);
    EXPECT_EQ(w.dataHour, c.dataHour);
  }
}

TEST(QuarterHourWindow, QuarterReadsTheCollectionsOfItsMinutes) {
  std::tm t{};
  // tm_year counts from 1900, and tm_mon 5 is June because months start at 0.
  t.tm_year = 2021 - 1900;
  t.tm_mon = 5;
  t.tm_mday = 1;
  t.tm_hour = 11;
  struct Case {
    int minute;
    std::vector<std::string> suffixes;
    std::string from, to;
  };
  for (const Case& c :
       {Case{0, {"202161110"}, "2021-06-01 11:00:00", "2021-06-01 11:15:00"},
        Case{15, {"202161110", "2021611115"}, "2021-06-01 11:15:00", "2021-06-01 11:30:00"},
        Case{45, {"2021611130", "2021611145"}, "2021-06-01 11:45:00", "2021-06-01 12:00:00"}}) {
    t.tm_min = c.minute;
    // timegm reads the fields as UTC, so this test does not depend on the local zone.
    const sspmain::BucketWindow w = sspmain::quarterWindow(timegm(&t));
    // At minutes 15 and 45 the quarter also reads the collection of the quarter before. At minute
    // 0 it reads only its own. Its events are then kept by datetime in the half-open range from
    // `from` to `to`.
    EXPECT_EQ(w.collectionSuffixes, c.suffixes);
    EXPECT_EQ(w.from, c.from);
    EXPECT_EQ(w.to, c.to);
  }
}

TEST_F(QuarterHourAggregationTest, EventsOfTheQuarterBecomeBucketRows) {
  // Clears the quarter's own collection, the next quarter's and the run's own hour (2047-3-1
  // 0:00), so events planted there can prove they are not read.
  Fresh({"2047228230", "20472282315", "20473100"}, "2047-02-28 23:00:00");
  testsupport::InsertEvents(
      "ssp_zurequest_2047228230",
      {RequestEvent(kDataA, 7), RequestEvent(kDataA, 7), RequestEvent(kDataA, 7),
       RequestEvent(kDataB, 8), RequestEvent(kData30, 9, "3.0"), RequestEvent(kData30, 9, "3.0")});
  testsupport::InsertEvents("ssp_zuresponse_2047228230",
                            {ResponseEvent(kDataA, 7), ResponseEvent(kDataA, 7)});
  testsupport::InsertEvents(
      "ssp_zuwinnotice_2047228230",
      {WinEvent(kDataA, 7, "0.0015"), WinEvent(kDataA, 7, "0.002"), WinEvent(kData30, 9, "0.001")});
  // The next quarter and the run's own hour are not read.
  testsupport::InsertEvents("ssp_zurequest_20472282315", {RequestEvent(kDataA, 7)});
  testsupport::InsertEvents("ssp_zurequest_20473100", {RequestEvent(kDataA, 7)});
  testsupport::InsertEvents("ssp_zuwinnotice_20473100", {WinEvent(kDataA, 7, "5")});

  // Each capture collects what its logger writes while it is alive, so the checks below see only
  // this run.
  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  LogCapture err(logger::Stderr);
  // 00:07 local on 1 March 2047, 22:07 UTC on 28 February.
  sspmain::runSspMongoCron(LocalClock(2047, 3, 1, 0, 7, 0));

  // data_hour is read back padded, although the job's texts show it unpadded.
  const std::string hour = "2047-02-28 23:00:00";
  const std::string created = "2047-02-28 22:07:00";
  // Age 57 is 2047 − 1990. The page's "%20" and "+" both become spaces.
  const TextRow keysA = {
      "321", "0", "7",  "USA", "news.test", "Linux", "10.0.0.1", "Mozilla/5.0 (X11; Linux)",
      "en",  "",  "57", "M",   "0",         "Acme",  "A1",       "http://news.test/a b c",
      ""};
  const TextRow keysB = {
      "322", "0", "8",    "DEU", "b.test", "Android", "10.0.0.2", "UA-B",
      "de",  "",  "2047", "F",   "0",      "Bee",     "B2",       "http://b.test/a%zzb",
      ""};
  // Site, device and user of a 3.0 request are read from under "context".
  const TextRow keys30 = {"321", "0",  "9", "",  "news.test", "", "10.0.0.3", "UA-3", "",
                          "",    "67", "",  "0", "",          "", "",         ""};
  // Appends the 8 counts, data_hour and date_created to the 17 key columns, giving one full row of
  // kColumns.
  auto row = [&](TextRow keys, std::vector<std::string> counts) {
    keys.insert(keys.end(), counts.begin(), counts.end());
    keys.push_back(hour);
    keys.push_back(created);
    return keys;
  };
  // Decimal columns come back with six places.
  const std::string z = "0.000000";
  // Request, response and win events each give rows of their own. That makes 3 request groups, 1
  // response group and 2 win groups, which is the 6 that RowCount checks below.
  EXPECT_EQ(Rows(hour, "request_count"),
            (std::vector<TextRow>{row(keysA, {"3", "0", "0", "0", z, z, "0", "0"}),
                                  row(keysB, {"1", "0", "0", "0", z, z, "0", "0"}),
                                  row(keys30, {"2", "0", "0", "0", z, z, "0", "0"})}));
  EXPECT_EQ(Rows(hour, "response_count"),
            (std::vector<TextRow>{row(keysA, {"0", "2", "0", "0", z, z, "0", "0"})}));
  // The two wins of bidder 7 sum to win_notice_count 2, impression_count 2 and total_amount 0.0015
  // + 0.002 = 0.0035.
  EXPECT_EQ(Rows(hour, "win_notice_count"),
            (std::vector<TextRow>{row(keysA, {"0", "0", "2", "0", z, "0.003500", "0", "2"}),
                                  row(keys30, {"0", "0", "1", "0", z, "0.001000", "0", "1"})}));
  EXPECT_EQ(RowCount(hour), 6);

  // The collection of 23:00 also has the name of 2:30's (unpadded): both quarters read it.
  const std::vector<std::string> lines = Messages(log.Text());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "Mongo to MYSQL Migration started at 2047-03-01 00:07:00");
  EXPECT_EQ(lines.back(), "MongoDB to MYSQL Migration ended at 2047-03-01 00:07:00");
  // Every log line between the start and end lines comes as a Request/Response pair. Each pair
  // names 2047228230, the name that both 23:00 and 2:30 produce.
  for (size_t i = 1; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i], "Request Collection : ssp_zurequest_2047228230");
    EXPECT_EQ(lines[i + 1], "Response Collection : ssp_zuresponse_2047228230");
  }
  const std::string errText = err.Text();
  // The leading space and trailing newline make the count match only a line that ends in the
  // unpadded data hour.
  EXPECT_EQ(testsupport::Occurrences(errText, " 2047-2-28 23:0:00\n"), 1u) << errText;
  EXPECT_EQ(testsupport::Occurrences(errText,
                                     " MongoDB to MYSQL Migration ended at 2047-03-01 00:07:00\n"),
            1u)
      << errText;

  // Standard output: each response row then "d"; the win statement with its rows in place of
  // the placeholders; times unpadded in data_hour only.
  const std::string shown = out.Text();
  const std::string textA =
      "'321',0,7,'USA','news.test','Linux','10.0.0.1','Mozilla/5.0 (X11; Linux)','en','',57,"
      "'M',0,'Acme','A1','http://news.test/a b c',''";
  const std::string tail = ",'2047-2-28 23:0:00','2047-02-28 22:07:00')";
  // The response row shows response_count 2 among its counts and is followed by a line holding
  // only "d".
  EXPECT_NE(shown.find("(" + textA + ",2,0,0,0.000000,0.000000,0,0" + tail + "\nd\n"),
            std::string::npos)
      << shown;
  const std::string winHead =
      "INSERT INTO wz_zu_ssp_advanced_reports_bkt (zone_id,banner_type,bidderid,country,domain,"
      "os,ip,user_agent,language,currency,age,gender,device_type,device_make,device_model,"
      "page_url,ref_url,response_count,win_notice_count,test_win_notice_count,admin_share,"
      "total_amount,click_count,impression_count,data_hour,date_created) VALUES (";
  // Asserted before substr, because an npos position would make substr throw.
  const size_t at = shown.find(winHead);
  ASSERT_NE(at, std::string::npos) << shown;
  // Takes the whole win statement, which is printed on one line.
  const std::string statement = shown.substr(at, shown.find('\n', at) - at);
  // Two win groups (bidders 7 and 9) each end with the same data_hour and date_created tail.
  EXPECT_EQ(testsupport::Occurrences(statement, tail), 2u) << statement;
  // No "?" may remain: every placeholder is shown with its value.
  EXPECT_EQ(statement.find('?'), std::string::npos);
}

// For bidder 11 the sums are win_notice 1+1 = 2, test 0+1 = 1, adminshare 0.25+0.5 = 0.75, price
// 1.5+2.25 = 3.75, click 1 and impression 2.
TEST_F(QuarterHourAggregationTest, EveryWinSumOfEachGroupIsWritten) {
  Fresh({"20493151330", "20493151345"}, "2049-03-15 13:45:00");
  auto win = [](int bidder, const std::string& sums) {
    return R"({"responseId":"resp-1","data":)" + kDataB + R"(,"bidderid":)" +
           std::to_string(bidder) + "," + sums + R"(,"datetime":"2049-03-15 13:50:00"})";
  };
  testsupport::InsertEvents(
      "ssp_zuwinnotice_20493151345",
      {win(11, R"("win_notice":1,"adminshare":0.25,"price":1.5,"click":1,"impression":1)"),
       win(11, R"("win_notice":1,"test_win_notice":1,"adminshare":0.5,"price":2.25,)"
               R"("impression":1)"),
       // No win notice: the group's first sum is 0, its later ones are not.
       win(12, R"("test_win_notice":2,"click":3)"),
       win(13, R"("win_notice":1,"adminshare":0.1,"price":0.3,"impression":1)")});
  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  // 14:52 local: the quarter from 13:45.
  sspmain::runSspMongoCron(LocalClock(2049, 3, 15, 14, 52, 0));

  const std::string hour = "2049-03-15 13:45:00";
  // The two zeros after the keys are request_count and response_count, since only win events exist
  // here.
  auto row = [&](int bidder, std::vector<std::string> sums) {
    TextRow r = {"322",
                 "0",
                 std::to_string(bidder),
                 "DEU",
                 "b.test",
                 "Android",
                 "10.0.0.2",
                 "UA-B",
                 "de",
                 "",
                 "2049",
                 "F",
                 "0",
                 "Bee",
                 "B2",
                 "http://b.test/a%zzb",
                 "",
                 "0",
                 "0"};
    r.insert(r.end(), sums.begin(), sums.end());
    r.push_back(hour);
    // date_created is the run time of 14:52 local, two hours back in UTC.
    r.push_back("2049-03-15 12:52:00");
    return r;
  };
  // Filtering on bidderid > 0 selects every row of the hour.
  EXPECT_EQ(Rows(hour, "bidderid"),
            (std::vector<TextRow>{row(11, {"2", "1", "0.750000", "3.750000", "1", "2"}),
                                  row(12, {"0", "2", "0.000000", "0.000000", "3", "0"}),
                                  row(13, {"1", "0", "0.100000", "0.300000", "0", "1"})}));
  // Only the start and end lines are logged.
  EXPECT_EQ(Messages(log.Text()).size(), 2u) << log.Text();
  // The unpadded data hour follows the sums of bidder 11.
  EXPECT_NE(out.Text().find(",'',0,2,1,0.750000,3.750000,1,2,'2049-3-15 13:45:00',"),
            std::string::npos)
      << out.Text();
}

TEST_F(QuarterHourAggregationTest, WinStatementShowsEachRowInPlaceOfItsPlaceholders) {
  Fresh({"20495201015", "20495201030"}, "2049-05-20 10:30:00");
  const std::string a =
      R"({"site":{"id":"321","page":"a%20b+c"},"device":{"geo":{"country":"USA"}},)"
      R"("user":{"yob":1990}})";
  const std::string b = R"({"site":{"page":"a%zzb"}})";
  // Each group below comes from a different data object, so the keys differ as well as the bidder.
  auto win = [](const std::string& data, int bidder, const std::string& sums) {
    return R"({"responseId":"resp-1","data":)" + data + R"(,"bidderid":)" + std::to_string(bidder) +
           "," + sums + R"(,"datetime":"2049-05-20 10:31:00"})";
  };
  testsupport::InsertEvents(
      "ssp_zuwinnotice_20495201030",
      {win(a, 7, R"("win_notice":1,"impression":1,"price":0.0015,"adminshare":1.5,"click":3)"),
       win(a, 7, R"("win_notice":1,"impression":1,"price":0.002)"),
       win(b, 9, R"("win_notice":1,"test_win_notice":4,"price":1e-7)")});
  LogCapture out(logger::Stdout);
  // 11:37:30 local: the quarter from 10:30, date_created two hours behind in UTC.
  sspmain::runSspMongoCron(LocalClock(2049, 5, 20, 11, 37, 30));

  const std::string head =
      "INSERT INTO wz_zu_ssp_advanced_reports_bkt (zone_id,banner_type,bidderid,country,"
      "domain,os,ip,user_agent,language,currency,age,gender,device_type,device_make,"
      "device_model,page_url,ref_url,response_count,win_notice_count,"
      "test_win_notice_count,admin_share,total_amount,click_count,impression_count,"
      "data_hour,date_created) VALUES ";
  // Age 59 is 2049 − 1990. Bidder 7's two wins give adminshare 1.5, total 0.0035, clicks 3 and
  // impressions 2.
  const std::string rowA =
      "('321',0,7,'USA','','','','','','',59,'',0,'','','a b c','',0,2,0,1.500000,0.003500,"
      "3,2,'2049-5-20 10:30:00','2049-05-20 09:37:30')";
  // A price of 1e-7 rounds to 0.000000 at six places. With no yob the age is the year itself,
  // 2049.
  const std::string rowB =
      "('',0,9,'','','','','','','',2049,'',0,'','','a%zzb','',0,1,4,0.000000,0.000000,0,0,"
      "'2049-5-20 10:30:00','2049-05-20 09:37:30')";
  // The groups come in the server's order.
  const std::string shown = out.Text();
  // Either order passes, since the server's group order is not fixed.
  EXPECT_TRUE(shown.find(head + rowA + "," + rowB + "\n") != std::string::npos ||
              shown.find(head + rowB + "," + rowA + "\n") != std::string::npos)
      << shown;
}

// A quarter with no events is still recorded as finished, so it is not due again.
TEST_F(QuarterHourAggregationTest, EmptyQuarterWritesNothingButFinishes) {
  Fresh({"20481590", "204815915"}, "2048-01-05 09:15:00");
  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  // 10:22:05 gives the quarter from 09:15.
  sspmain::runSspMongoCron(LocalClock(2048, 1, 5, 10, 22, 5));
  EXPECT_EQ(RowCount("2048-01-05 09:15:00"), 0);
  EXPECT_EQ(Messages(log.Text()),
            (std::vector<std::string>{"Mongo to MYSQL Migration started at 2048-01-05 10:22:05",
                                      "MongoDB to MYSQL Migration ended at 2048-01-05 10:22:05"}));
  EXPECT_EQ(out.Text().find("INSERT"), std::string::npos) << out.Text();
  EXPECT_EQ(Recorded("2048-01-05 09:15:00"), 1);
}

TEST_F(QuarterHourAggregationTest, MongoDbDownIsLoggedAndEndsTheRun) {
  // Starts from the current options and changes only the address and timeout, so the failed
  // connection ends after 300 ms.
  mongoClient::MongoOptions o = mongoClient::CurrentMongoOptions();
  // Points the job at a port where no MongoDB server answers.
  o.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  o.timeout = std::chrono::milliseconds(300);
  mongoClient::SetMongoOptions(o);
  // Makes the quarter due again even if the empty-quarter test has already finished it.
  Reopen("2048-01-05 09:15:00");
  LogCapture log(logger::Log);
  LogCapture err(logger::Stderr);
  sspmain::runSspMongoCron(LocalClock(2048, 1, 5, 10, 22, 5));  // the empty quarter's time

  const std::vector<std::string> lines = Messages(log.Text());
  ASSERT_EQ(lines.size(), 3u) << log.Text();
  EXPECT_EQ(lines[0], "Mongo to MYSQL Migration started at 2048-01-05 10:22:05");
  // rfind with position 0 tests that the line starts with the prefix. The driver's own error text
  // follows it.
  EXPECT_EQ(lines[1].rfind("Error in connecting to MongoDB!  ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "Error occured ");
  // The failed run leaves no record, so the next run picks up the quarter again.
  EXPECT_EQ(Recorded("2048-01-05 09:15:00"), 0);  // left for the next run
  EXPECT_EQ(testsupport::Occurrences(err.Text(), " 2048-1-5 9:15:00\n"), 1u) << err.Text();
  // The end line is not written to standard error after a connection failure.
  EXPECT_EQ(err.Text().find("ended"), std::string::npos) << err.Text();
}

TEST_F(QuarterHourAggregationTest, FailedInsertLeavesTheQuarterOpenAndTheNextQuarterWritten) {
  // Each call clears one data hour, so the two quarters need one call each.
  Fresh({"20486101130"}, "2048-06-10 11:30:00");
  Fresh({"20486101145"}, "2048-06-10 11:45:00");
  const std::string at = "2048-06-10 11:31:00";
  // A country longer than its column: the request rows are refused, and with them the quarter.
  const std::string longCountry =
      std::string(R"({"device":{"geo":{"country":")") + std::string(70, 'X') + R"("}}})";
  testsupport::InsertEvents("ssp_zurequest_20486101130", {RequestEvent(longCountry, 7, "2.5", at)});
  testsupport::InsertEvents("ssp_zuresponse_20486101130", {ResponseEvent(kDataA, 7, at)});
  testsupport::InsertEvents("ssp_zuwinnotice_20486101130", {WinEvent(kDataA, 7, "1.5", at)});
  testsupport::InsertEvents("ssp_zurequest_20486101145",
                            {RequestEvent(kDataA, 7, "2.5", "2048-06-10 11:50:00")});

  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  // 12:52 gives 11:45 as the newest quarter, and 11:30 is among the 96 due before it.
  sspmain::runSspMongoCron(LocalClock(2048, 6, 10, 12, 52, 0));

  const std::string hour = "2048-06-10 11:30:00";
  // The failed request insert takes the quarter's response and win rows with it: no row of the
  // hour stays and no record is written.
  EXPECT_EQ(RowCount(hour), 0);
  EXPECT_EQ(Recorded(hour), 0);
  // The failure does not stop the run, and the next quarter is still written and recorded.
  EXPECT_EQ(Rows("2048-06-10 11:45:00", "request_count").size(), 1u);
  EXPECT_EQ(Recorded("2048-06-10 11:45:00"), 1);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Data too long for column 'country'"), std::string::npos) << text;
  EXPECT_NE(text.find("MongoDB to MYSQL Migration ended at 2048-06-10 12:52:00"),
            std::string::npos);
  // Standard output shows "Req", an empty line, then the server's error number.
  EXPECT_NE(out.Text().find("Req\n\nError 1406"), std::string::npos) << out.Text();
}

TEST_F(QuarterHourAggregationTest, MissedQuartersAreCaughtUpEachWithTheEventsOfItsOwnTime) {
  const std::vector<std::string> hours = {"2046-05-02 08:00:00", "2046-05-02 08:15:00",
                                          "2046-05-02 08:30:00"};
  for (const std::string& h : hours) {
    // Adjacent literals join, so "2046528" "0" is 20465280, the suffix for 2046-5-2 8:00.
    Fresh({"2046528"
           "0",
           "2046528"
           "15",
           "2046528"
           "30"},
          h);
  }
  // Collection 0 holds an 08:01 event and an 08:15:10 event. The second is counted by the 08:15
  // quarter, which also reads collection 0.
  testsupport::InsertEvents(
      "ssp_zurequest_2046528"
      "0",
      {RequestEvent(kDataA, 7, "2.5", "2046-05-02 08:01:00"),
       // minute 15 belongs to the next quarter, in collection 0
       RequestEvent(kDataA, 7, "2.5", "2046-05-02 08:15:10")});
  testsupport::InsertEvents(
      "ssp_zurequest_2046528"
      "15",
      {RequestEvent(kDataA, 7, "2.5", "2046-05-02 08:29:59")});
  testsupport::InsertEvents(
      "ssp_zurequest_2046528"
      "30",
      {RequestEvent(kDataA, 7, "2.5", "2046-05-02 08:44:00")});
  // The service was down from 09:00 to 09:50: the first run after it catches up all three.
  sspmain::runSspMongoCron(LocalClock(2046, 5, 2, 9, 50, 0));
  std::vector<std::string> counts;
  for (const std::string& h : hours) {
    const auto rows = Rows(h, "request_count");
    // Index 17 is request_count. Any other number of rows is written into the result, so a
    // mismatch shows how many there were.
    counts.push_back(rows.size() == 1 ? rows[0][17] : "rows: " + std::to_string(rows.size()));
  }
  // 08:15 counts 2: the 08:15:10 event from collection 0 and the 08:29:59 event from collection
  // 15.
  EXPECT_EQ(counts, (std::vector<std::string>{"1", "2", "1"}));
}

TEST_F(QuarterHourAggregationTest, QuarterWithRowsFromBeforeTheRecordCountsAsDone) {
  Fresh({"2046611"
         "0"},
        "2046-06-01 01:00:00");
  testsupport::InsertEvents(
      "ssp_zurequest_2046611"
      "0",
      {RequestEvent(kDataA, 7, "2.5", "2046-06-01 01:01:00")});
  // A row planted before the run makes the quarter look written.
  testsupport::Execute(
      "INSERT INTO wz_zu_ssp_advanced_reports_bkt (zone_id,bidderid,request_count,data_hour,"
      "date_created) VALUES ('321',7,5,'2046-06-01 01:00:00','2046-06-01 00:00:00')",
      {});
  sspmain::runSspMongoCron(LocalClock(2046, 6, 1, 2, 7, 0));
  // The run neither adds the event's row nor removes the planted one; it only records the quarter.
  EXPECT_EQ(RowCount("2046-06-01 01:00:00"), 1);
  EXPECT_EQ(Recorded("2046-06-01 01:00:00"), 1);
}

// 2046, 1, 11, 1, 0 and 2046, 11, 1, 1, 0 both join to 204611110.
TEST_F(QuarterHourAggregationTest, ACollectionNameSharedByTwoTimesDoesNotMixThem) {
  // 11 January 1:00 and 1 November 1:00 have the same unpadded suffix.
  Fresh({"2046111"
         "10"},
        "2046-01-11 01:00:00");
  // The shared collection is already dropped, so only the November rows and record are cleared.
  Fresh({}, "2046-11-01 01:00:00");
  testsupport::InsertEvents(
      "ssp_zurequest_2046111"
      "10",
      {RequestEvent(kDataA, 7, "2.5", "2046-01-11 01:02:00"),
       RequestEvent(kDataA, 7, "2.5", "2046-11-01 01:02:00"),
       RequestEvent(kDataA, 7, "2.5", "2046-11-01 01:03:00")});
  sspmain::runSspMongoCron(LocalClock(2046, 1, 11, 2, 7, 0));
  sspmain::runSspMongoCron(LocalClock(2046, 11, 1, 2, 7, 0));
  const auto jan = Rows("2046-01-11 01:00:00", "request_count");
  const auto nov = Rows("2046-11-01 01:00:00", "request_count");
  ASSERT_EQ(jan.size(), 1u);
  ASSERT_EQ(nov.size(), 1u);
  // The datetime range keeps one January event for January and two November events for November,
  // out of the same collection.
  EXPECT_EQ(jan[0][17], "1");
  EXPECT_EQ(nov[0][17], "2");
}

TEST_F(QuarterHourAggregationTest, GroupsBeyondOneStatementsPlaceholdersAreAllWritten) {
  Fresh({"204974730", "204974745"}, "2049-07-04 07:45:00");
  // 26 placeholders a row: 2,521 rows need more than the 65,535 one statement may carry.
  constexpr int kGroups = 2521;
  std::vector<std::string> wins;
  for (int bidder = 1; bidder <= kGroups; ++bidder) {
    wins.push_back(WinEvent(kDataB, bidder, "0.25", "2049-07-04 07:47:00"));
  }
  testsupport::InsertEvents("ssp_zuwinnotice_204974745", wins);
  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  sspmain::runSspMongoCron(LocalClock(2049, 7, 4, 8, 52, 0));

  const auto sums = testsupport::SelectRows(
      "SELECT COUNT(*), SUM(win_notice_count), COUNT(DISTINCT bidderid) FROM "
      "wz_zu_ssp_advanced_reports_bkt WHERE data_hour = '2049-07-04 07:45:00'");
  // Every group arrives once, one row per bidder.
  EXPECT_EQ(sums, (std::vector<TextRow>{{"2521", "2521", "2521"}}));
  // Only the start and end lines are logged, so no insert error occurred.
  EXPECT_EQ(Messages(log.Text()).size(), 2u) << log.Text();
}

TEST_F(QuarterHourAggregationTest, FaultIsCaughtAndLogged) {
  LogCapture log(logger::Log);
  // The clock callable throws before any time is read. The run catches it and logs a single line
  // combining the message and "Recovered from panic".
  sspmain::runSspMongoCron(
      []() -> std::chrono::system_clock::time_point { throw std::runtime_error("clock broke"); });
  EXPECT_EQ(Messages(log.Text()),
            std::vector<std::string>{"Error occured : clock broke Recovered from panic"});
}

}  // namespace
