// The hourly VAST job against the suite's MongoDB (FerretDB) and MariaDB servers. The tests
// count hours of years no other test uses (2051 to 2052).
#include "ssp-main/jobs/vast_count_job.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/vast_count.h"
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

// Builds one tracking document through VastDocument. The default time falls in the 23:00 hour of
// 28 February 2051, the hour the main test counts.
mongoClient::Bson Tracking(int64_t zone, int64_t exchange, const std::string& event,
                           const std::string& at = "2051-02-28 23:10:00") {
  mongoClient::VastCount v;
  v.Zoneid = zone;
  v.Exchangeid = exchange;
  v.Event = event;
  v.Datetime = at;
  return mongoClient::VastDocument(v);
}

// Reads the report rows of one hour as text. Ordering by BINARY event puts "Start" before "start",
// so events that differ only in case sort the same way on every run.
std::vector<TextRow> VideoRows(const std::string& datetime) {
  return testsupport::SelectRows(
      "SELECT zone_id, exchange_id, `datetime`, event, `count` FROM wz_dsp_video_report "
      "WHERE `datetime` = ? ORDER BY exchange_id, zone_id, BINARY event",
      {datetime});
}

// Each test owns its hours, so the tests may run at the same time.
class VastCountJobTest : public ::testing::Test {
 protected:
  // Forgets what an earlier run of the test left in its collections and rows.
  static void Fresh(const std::vector<std::string>& suffixes, const std::string& datetime) {
    // Dropping the collections, deleting the hour's rows and reopening the hour lets a rerun start
    // from nothing.
    for (const std::string& suffix : suffixes) {
      testsupport::DropCollection("ssp_zuvast_" + suffix);
    }
    testsupport::Execute("DELETE FROM wz_dsp_video_report WHERE `datetime` = ?", {datetime});
    Reopen(datetime);
  }
  // Forgets that the hour starting at `datetime` was counted.
  static void Reopen(const std::string& datetime) {
    // A row here marks the hour as counted. Without it the job treats the hour as due again.
    testsupport::Execute(
        "DELETE FROM wz_ssp_job_periods WHERE job = 'processVastMongoCron' AND period_start = ?",
        {datetime});
  }
  // Undoes the options that point MongoDB at a dead port, so later tests reach the real server.
  void TearDown() override { mongoClient::SetMongoOptions(std::nullopt); }
};

TEST(VastHour, PreviousClockHourNamesTheCollection) {
  struct Case {
    int year, month, day, hour, minute;
    std::string suffix;
    std::string datetime;
  };
  for (const Case& c : {
           // Trace: 00:20 on 1 March falls in the hour 2021-2-28 23:00, and the suffix joins year,
           // month, day, hour and minute unpadded: 2021 2 28 23 0.
           Case{2021, 3, 1, 0, 20, "2021228230", "2021-2-28 23:00:00"},
           Case{2021, 1, 5, 10, 5, "20211590", "2021-1-5 9:00:00"},
           Case{2021, 1, 1, 0, 59, "20201231230", "2020-12-31 23:00:00"},
           // Unpadded suffixes of different hours can be one text.
           Case{2021, 1, 11, 2, 0, "202111110", "2021-1-11 1:00:00"},
           Case{2021, 11, 1, 2, 30, "202111110", "2021-11-1 1:00:00"},
       }) {
    SCOPED_TRACE(c.suffix);
    const std::tm local = testsupport::CalendarFields(c.year, c.month, c.day, c.hour, c.minute);
    // The last of the periods due at that local time is the previous clock hour that the job would
    // count.
    const sspmain::VastHour h =
        sspmain::vastHourAt(sspmain::DuePeriods(sspmain::kVastCountJob, local).back());
    EXPECT_EQ(h.tableSuffix, c.suffix);
    EXPECT_EQ(h.datetime, c.datetime);
  }
}

TEST_F(VastCountJobTest, EventsOfThePreviousHourAreCountedPerDspZoneAndEvent) {
  // The run's own hour, 2051-3-1 0:00, is cleared too, so that the document placed in it below is
  // its only content.
  Fresh({"2051228230", "20513100"}, "2051-02-28 23:00:00");
  // Expected counts: three "start" and one "complete" for zone 12 on exchange 7. "Start" and
  // "start" on exchange 8 stay two rows. Zone 5000000000 shows that a zone beyond 32 bits keeps
  // its value.
  testsupport::InsertDocuments(
      "ssp_zuvast_2051228230",
      {Tracking(12, 7, "start"), Tracking(12, 7, "start"), Tracking(12, 7, "complete"),
       Tracking(12, 7, "start"), Tracking(12, 8, "start"), Tracking(12, 8, "Start"),
       Tracking(0, 8, "firstQuartile"), Tracking(5000000000, 9, "start")});
  // The run's own hour is not read.
  testsupport::InsertDocuments("ssp_zuvast_20513100", {Tracking(12, 7, "start")});

  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  sspmain::runVastMongoCron(LocalClock(2051, 3, 1, 0, 20, 31));

  const std::string dt = "2051-02-28 23:00:00";
  EXPECT_EQ(VideoRows(dt), (std::vector<TextRow>{{"12", "7", dt, "complete", "1"},
                                                 {"12", "7", dt, "start", "3"},
                                                 {"0", "8", dt, "firstQuartile", "1"},
                                                 {"12", "8", dt, "Start", "1"},
                                                 {"12", "8", dt, "start", "1"},
                                                 {"5000000000", "9", dt, "start", "1"}}));
  EXPECT_EQ(
      Messages(log.Text()),
      (std::vector<std::string>{"Vast MongoDB to MYSQL Migration started at 2051-03-01 00:20:31",
                                "Vast Mongo to MYSQL Migration ended at 2051-03-01 00:20:00"}));
  // The job prints the suffix of the collection it read on standard output.
  EXPECT_NE(out.Text().find("2051228230\n"), std::string::npos) << out.Text();
}

TEST_F(VastCountJobTest, HourWithoutTrackingCallsInsertsNothing) {
  // The hour's collection is dropped, so the job finds no tracking calls at all.
  Fresh({"20521590"}, "2052-01-05 09:00:00");
  LogCapture log(logger::Log);
  sspmain::runVastMongoCron(LocalClock(2052, 1, 5, 10, 5, 9));
  EXPECT_TRUE(VideoRows("2052-01-05 09:00:00").empty());
  EXPECT_EQ(
      Messages(log.Text()),
      (std::vector<std::string>{"Vast MongoDB to MYSQL Migration started at 2052-01-05 10:05:09",
                                "Vast Mongo to MYSQL Migration ended at 2052-01-05 10:05:00"}));
}

TEST_F(VastCountJobTest, MongoDbDownIsLoggedAndNothingElseHappens) {
  mongoClient::MongoOptions o = mongoClient::CurrentMongoOptions();
  // A free port has no listener, and the 300 ms timeout makes the connection fail quickly.
  o.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  o.timeout = std::chrono::milliseconds(300);
  mongoClient::SetMongoOptions(o);
  // The hour is reopened so the run tries to count it instead of skipping it as already counted.
  Reopen("2052-01-05 09:00:00");
  LogCapture log(logger::Log);
  LogCapture out(logger::Stdout);
  sspmain::runVastMongoCron(LocalClock(2052, 1, 5, 10, 5, 9));

  const std::vector<std::string> lines = Messages(log.Text());
  ASSERT_EQ(lines.size(), 2u) << log.Text();
  EXPECT_EQ(lines[0], "Vast MongoDB to MYSQL Migration started at 2052-01-05 10:05:09");
  // rfind from position 0 checks only the prefix, since the rest of the driver's message may vary.
  EXPECT_EQ(lines[1].rfind("Error in connecting to MongoDB!  ", 0), 0u) << lines[1];
  EXPECT_EQ(out.Text(), "Mongo COnnect\n");
}

TEST_F(VastCountJobTest, HoursMissedWhileDownAreCountedByTheNextRun) {
  Fresh({"20517150", "20517160"}, "2051-07-01 05:00:00");
  // Only the 06:00 rows and period are cleared; both collections were already dropped by the first
  // Fresh.
  Fresh({}, "2051-07-01 06:00:00");
  testsupport::InsertDocuments("ssp_zuvast_20517150",
                               {Tracking(3, 7, "start", "2051-07-01 05:10:00")});
  testsupport::InsertDocuments("ssp_zuvast_20517160",
                               {Tracking(3, 7, "start", "2051-07-01 06:10:00"),
                                Tracking(3, 7, "start", "2051-07-01 06:59:59")});
  // Down from 05:50 to 07:20.
  sspmain::runVastMongoCron(LocalClock(2051, 7, 1, 7, 20, 0));
  EXPECT_EQ(VideoRows("2051-07-01 05:00:00"),
            (std::vector<TextRow>{{"3", "7", "2051-07-01 05:00:00", "start", "1"}}));
  EXPECT_EQ(VideoRows("2051-07-01 06:00:00"),
            (std::vector<TextRow>{{"3", "7", "2051-07-01 06:00:00", "start", "2"}}));
}

TEST_F(VastCountJobTest, ACollectionNameSharedByTwoHoursDoesNotMixThem) {
  // 11 January 1:00 and 1 November 1:00 have the same unpadded suffix.
  Fresh({"205111110"}, "2051-01-11 01:00:00");
  Fresh({}, "2051-11-01 01:00:00");
  // One collection holds calls of both hours; each run must keep only the calls of its own hour,
  // so January gets 1 and November gets 2.
  testsupport::InsertDocuments("ssp_zuvast_205111110",
                               {Tracking(3, 7, "start", "2051-01-11 01:10:00"),
                                Tracking(3, 7, "start", "2051-11-01 01:10:00"),
                                Tracking(3, 7, "start", "2051-11-01 01:20:00")});
  sspmain::runVastMongoCron(LocalClock(2051, 1, 11, 2, 5, 0));
  sspmain::runVastMongoCron(LocalClock(2051, 11, 1, 2, 5, 0));
  EXPECT_EQ(VideoRows("2051-01-11 01:00:00"),
            (std::vector<TextRow>{{"3", "7", "2051-01-11 01:00:00", "start", "1"}}));
  EXPECT_EQ(VideoRows("2051-11-01 01:00:00"),
            (std::vector<TextRow>{{"3", "7", "2051-11-01 01:00:00", "start", "2"}}));
}

TEST_F(VastCountJobTest, FaultIsCaughtAndLogged) {
  LogCapture log(logger::Log);
  // The clock throws at the run's first step, and the job turns this into a single log line
  // instead of letting the exception escape.
  sspmain::runVastMongoCron(
      []() -> std::chrono::system_clock::time_point { throw std::runtime_error("clock broke"); });
  EXPECT_EQ(Messages(log.Text()),
            std::vector<std::string>{"Error occured :  clock broke  Recovered from panic"});
}

}  // namespace
