// Each saver names its list or collection and stamps its "datetime" from one reading of the clock,
// so an event recorded at the turn of a period is of one period, and that period's job counts it.
// The savers run on a clock that moves on at every reading, from just before the turn: a second
// reading would fall past it. On the suite's Redis, MongoDB (FerretDB) and MariaDB servers, in
// years no other test uses (2063 and 2064).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/clock/local_time.h"
#include "ssp-main/jobs/five_minute_copy.h"
#include "ssp-main/jobs/job_time.h"
#include "ssp-main/jobs/quarter_hour_aggregation.h"
#include "ssp-main/jobs/vast_count_job.h"
#include "ssp/mongoClient/event_savers.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/mongoClient/vast_count.h"
#include "tests/ssp-main/jobs/job_tables.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/event_store_env.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace sspmain {
namespace {

using mongoClient::TimePoint;
using std::chrono::milliseconds;
using std::chrono::minutes;

// The copy drains every list of its Redis database: one of this test's own.
constexpr int64_t kRedisDb = 12;
constexpr int64_t kBidder = 63;
constexpr int64_t kZone = 630;
constexpr const char* kBidRequest = R"({"id":"br","site":{"id":"321","domain":"news.test"}})";

struct Kind {
  const char* list;
  const char* collection;
};
constexpr Kind kKinds[] = {{mongoClient::kRequestList, mongoClient::kRequestCollection},
                           {mongoClient::kResponseList, mongoClient::kResponseCollection},
                           {mongoClient::kWinList, mongoClient::kWinCollection}};

// A clock that stands at `first` for its first reading and moves on 100 ms at every reading.
wallclock::Clock MovingFrom(TimePoint first) {
  auto readings = std::make_shared<std::atomic<int64_t>>(0);
  return [readings, first] { return first + milliseconds(100) * readings->fetch_add(1); };
}

wallclock::Clock StandingAt(TimePoint at) {
  return [at] { return at; };
}

// The start of the period of `length` seconds that holds the local time `local`, as the jobs
// name periods (local calendar fields counted as UTC).
std::time_t PeriodOf(const std::tm& local, std::time_t length) {
  const std::time_t at = wallclock::LocalAsUtc(local);
  return at - at % length;
}

std::string DateTimeOf(const std::string& entry) {
  static const std::regex member(R"re("datetime":"([^"]*)")re");
  std::smatch m;
  return std::regex_search(entry, m, member) ? m[1].str() : "<none>";
}

// Request, response and win counts of the bidder's bucket rows of the quarter from `start`.
std::vector<testsupport::TextRow> QuarterCounts(std::time_t start) {
  return testsupport::SelectRows(
      "SELECT COALESCE(SUM(request_count), 0), COALESCE(SUM(response_count), 0), "
      "COALESCE(SUM(win_notice_count), 0) FROM wz_zu_ssp_advanced_reports_bkt "
      "WHERE data_hour = ? AND bidderid = ?",
      {PeriodText(start), kBidder});
}

// The bidder's VAST counts of the hour from `start`.
std::vector<testsupport::TextRow> HourCounts(std::time_t start) {
  return testsupport::SelectRows(
      "SELECT zone_id, event, `count` FROM wz_dsp_video_report "
      "WHERE `datetime` = ? AND exchange_id = ? ORDER BY BINARY event",
      {PeriodText(start), kBidder});
}

class OneReading : public mongoClient::testenv::EventStoreTest {
 protected:
  OneReading() : EventStoreTest(kRedisDb), raw_(testsupport::SharedRedisAddress(), kRedisDb) {}

  // Forgets what an earlier run left for the periods around `edge`: the lists and collections of
  // both sides, the two quarters and hours on each side in the report tables and the job ledger.
  void FreshAround(TimePoint edge) {
    const std::tm before = mongoClient::LocalTime(edge - milliseconds(100));
    const std::tm after = mongoClient::LocalTime(edge);
    for (const std::tm& side : {before, after}) {
      for (const Kind& kind : kKinds) {
        redis_.Touch(kind.list + mongoClient::FiveMinuteSuffix(side));
        Fresh(kind.collection + mongoClient::QuarterHourSuffix(side));
      }
      Fresh(mongoClient::kVastCollection + mongoClient::HourSuffix(side));
    }
    const std::time_t hour = PeriodOf(before, 3600);
    const std::string from = PeriodText(hour - 3600);
    const std::string to = PeriodText(hour + 2 * 3600);
    testsupport::Execute(
        "DELETE FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour BETWEEN ? AND ?", {from, to});
    testsupport::Execute("DELETE FROM wz_dsp_video_report WHERE `datetime` BETWEEN ? AND ?",
                         {from, to});
    testsupport::Execute(
        "DELETE FROM wz_ssp_job_periods WHERE job IN ('processSspMongoCron', "
        "'processVastMongoCron') AND period_start BETWEEN ? AND ?",
        {from, to});
  }

  std::vector<std::string> Entries(const std::string& list) {
    return raw_.Do({"LRANGE", list, "0", "-1"}).Texts();
  }

  testsupport::ZoneScope zone_{"XST-2"};
  testsupport::RawRedis raw_;
};

TEST_F(OneReading, AnEventAtTheTurnOfAPeriodIsOfOnePeriodAndItsJobCountsIt) {
  struct Case {
    const char* turn;
    int year, month, day, hour, minute;  // the turn; the savers' first reading is 100 ms before
    std::string datetime;                // what every saver stores
  };
  // In time order, more than the jobs' catch-up reach apart or after it, so that no case's job
  // run reaches the periods of a later case before that case is made fresh.
  const Case cases[] = {
      {"hour", 2063, 3, 7, 10, 0, "2063-03-07 09:59:59"},
      {"day", 2063, 3, 8, 0, 0, "2063-03-07 23:59:59"},
      {"five-minute bucket", 2063, 3, 9, 10, 16, "2063-03-09 10:15:59"},
      {"month", 2063, 5, 1, 0, 0, "2063-04-30 23:59:59"},
      {"year", 2064, 1, 1, 0, 0, "2063-12-31 23:59:59"},
      {"leap day's start", 2064, 2, 29, 0, 0, "2064-02-28 23:59:59"},
      {"leap day's end", 2064, 3, 1, 0, 0, "2064-02-29 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("at the turn of the ") + c.turn + ", " + c.datetime);
    const TimePoint edge = mongoClient::LocalAt(c.year, c.month, c.day, c.hour, c.minute, 0);
    const TimePoint first = edge - milliseconds(100);
    const std::tm local = mongoClient::LocalTime(first);
    const std::tm next = mongoClient::LocalTime(edge);
    FreshAround(edge);

    mongoClient::SetClock(MovingFrom(first));
    ASSERT_TRUE(mongoClient::MongoSaveRequest("ad-1", kBidRequest, kBidder, "2.5"));
    mongoClient::SetClock(MovingFrom(first));
    ASSERT_TRUE(mongoClient::MongoSaveResponse("resp-1", "ad-1", kBidRequest, kBidder, "2.5"));
    mongoClient::SetClock(MovingFrom(first));
    ASSERT_TRUE(mongoClient::MongoSaveWin("resp-1", kBidRequest, kBidder, 0.0015));
    mongoClient::SetClock(MovingFrom(first));
    ASSERT_TRUE(mongoClient::MongoSaveVastCount(kZone, kBidder, "start").ok);
    mongoClient::SetClock(nullptr);

    // Written under the names of the first reading's periods, with its date-time.
    for (const Kind& kind : kKinds) {
      const std::string list = kind.list + mongoClient::FiveMinuteSuffix(local);
      const std::vector<std::string> entries = Entries(list);
      ASSERT_EQ(entries.size(), 1u) << list;
      EXPECT_EQ(DateTimeOf(entries[0]), c.datetime) << list;
      if (mongoClient::FiveMinuteSuffix(next) != mongoClient::FiveMinuteSuffix(local)) {
        EXPECT_TRUE(Entries(kind.list + mongoClient::FiveMinuteSuffix(next)).empty()) << list;
      }
    }
    const std::string vast = mongoClient::kVastCollection + mongoClient::HourSuffix(local);
    const std::vector<mongoClient::Document> tracked = mongoClient::testenv::StoredDocuments(vast);
    ASSERT_EQ(tracked.size(), 1u) << vast;
    EXPECT_EQ(tracked[0].Text("datetime"), c.datetime) << vast;
    if (mongoClient::HourSuffix(next) != mongoClient::HourSuffix(local)) {
      EXPECT_TRUE(mongoClient::testenv::StoredDocuments(mongoClient::kVastCollection +
                                                        mongoClient::HourSuffix(next))
                      .empty());
    }

    // The copy a minute later stores each event in the collection of its quarter.
    runRedisCron(StandingAt(edge + minutes(1)));
    for (const Kind& kind : kKinds) {
      EXPECT_TRUE(Entries(kind.list + mongoClient::FiveMinuteSuffix(local)).empty()) << kind.list;
      const std::string collection = kind.collection + mongoClient::QuarterHourSuffix(local);
      const std::vector<mongoClient::Document> stored =
          mongoClient::testenv::StoredDocuments(collection);
      ASSERT_EQ(stored.size(), 1u) << collection;
      EXPECT_EQ(stored[0].Text("datetime"), c.datetime) << collection;
    }

    // Two hours on, the periods on both sides are due: the first reading's counts the events,
    // the next one has none of them.
    const wallclock::Clock later = StandingAt(edge + minutes(120));
    runSspMongoCron(later);
    runVastMongoCron(later);
    const std::time_t quarter = PeriodOf(local, kQuarterSeconds);
    EXPECT_EQ(QuarterCounts(quarter), (std::vector<testsupport::TextRow>{{"1", "1", "1"}}));
    EXPECT_EQ(QuarterCounts(quarter + kQuarterSeconds),
              (std::vector<testsupport::TextRow>{{"0", "0", "0"}}));
    const std::time_t hour = PeriodOf(local, kVastCountJob.length);
    EXPECT_EQ(HourCounts(hour), (std::vector<testsupport::TextRow>{{"630", "start", "1"}}));
    EXPECT_TRUE(HourCounts(hour + kVastCountJob.length).empty());
  }
}

}  // namespace
}  // namespace sspmain
