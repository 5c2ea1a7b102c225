// The run that every period job shares, against the suite's MariaDB server. Each test keeps to a
// job name of its own in the record and, where its work writes rows, to rows of the video report
// table in 2061 whose event is that name, so it may run beside the jobs' own tests.
#include "ssp-main/jobs/job_ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "platform/settings/settings.h"
#include "ssp/db/connection.h"
#include "ssp/db/db.h"
#include "ssp/logger/logger.h"
#include "tests/ssp-main/jobs/job_tables.h"
#include "tests/support/calendar.h"
#include "tests/support/log_capture.h"

namespace {

using sspmain::DueRun;
using sspmain::PeriodJob;
using sspmain::PeriodOutcome;
using sspmain::PeriodText;
using sspmain::PeriodWork;
using testsupport::LocalClock;
using testsupport::TextRow;

constexpr std::time_t kHour = 3600;

// Work that notes each period it runs and writes one video report row for it, so a period left
// open can be seen to have left nothing behind.
class Work {
 public:
  // The job name is stored as the event of each row, which keeps this test's rows apart and lets
  // Forget and Written find them.
  explicit Work(std::string job) : job_(std::move(job)) {}

  // What to do for `period` instead of finishing it.
  enum class Twist { None, FailWrite, FailLookup, HasRows, Throw, CannotOpen };
  // A later Set for the same period replaces the earlier twist.
  void Set(std::time_t period, Twist twist) { twists_[period] = twist; }
  void Clear() { twists_.clear(); }

  // The opener and the work it returns capture this, so the Work must outlive every run that uses
  // them. CannotOpen makes the opener itself return nothing; every other twist yields a lookup and
  // a write.
  sspmain::PeriodOpener Opener() {
    return [this](std::time_t period) -> std::optional<PeriodWork> {
      const Twist twist = TwistOf(period);
      if (twist == Twist::CannotOpen) {
        return std::nullopt;
      }
      // The lookup says whether the period already has rows: true only for HasRows, and an error
      // text for FailLookup.
      return PeriodWork{[twist](db::Transaction&) -> std::variant<bool, std::string> {
                          if (twist == Twist::FailLookup) {
                            return std::string("cannot look");
                          }
                          return twist == Twist::HasRows;
                        },
                        [this, period, twist](db::Transaction& tx) -> std::optional<std::string> {
                          // The row is inserted before any twist acts. A period that throws or is
                          // refused has therefore written a row, and its transaction must roll
                          // that row back for Written to leave the period out.
                          auto wrote = tx.Query(
                              "INSERT INTO wz_dsp_video_report (zone_id,exchange_id,datetime,"
                              "event,count) VALUES (1,1,?,?,1)",
                              {PeriodText(period), job_});
                          EXPECT_FALSE(std::holds_alternative<db::Error>(wrote));
                          if (twist == Twist::Throw) {
                            throw std::runtime_error("work broke");
                          }
                          if (twist == Twist::FailWrite) {
                            return std::string("refused");
                          }
                          // Concurrent runs on other threads share this map. Only work that gets
                          // past every twist is counted.
                          std::lock_guard<std::mutex> lock(mu_);
                          ++runs_[period];
                          return std::nullopt;
                        }};
    };
  }

  // How often each period's work ran to its end.
  std::map<std::time_t, int> Runs() {
    // Returns a copy taken under the lock, so callers can read it while other threads keep
    // running.
    std::lock_guard<std::mutex> lock(mu_);
    return runs_;
  }

 private:
  Twist TwistOf(std::time_t period) const {
    auto at = twists_.find(period);
    return at == twists_.end() ? Twist::None : at->second;
  }

  std::string job_;
  std::map<std::time_t, Twist> twists_;
  std::mutex mu_;
  std::map<std::time_t, int> runs_;
};

// timegm reads the calendar fields as UTC, the way the jobs name periods. A period built here
// therefore compares equal to one the job derives from the same local fields.
std::time_t At(int year, int month, int day, int hour, int minute) {
  std::tm t = testsupport::CalendarFields(year, month, day, hour, minute);
  return timegm(&t);
}

class JobLedgerTest : public ::testing::Test {
 protected:
  // Setting nullopt both before and after each test drops any source a test set, such as the
  // unreachable one below, so it cannot carry over to the next test.
  void SetUp() override { db::SetDataSource(std::nullopt); }
  void TearDown() override { db::SetDataSource(std::nullopt); }

  // Forgets what an earlier run of the test recorded and wrote for `job`.
  static void Forget(const std::string& job) {
    // Both the record and the video rows are removed, so periods done by an earlier run of the
    // suite are due again.
    testsupport::Execute("DELETE FROM wz_ssp_job_periods WHERE job = ?", {job});
    testsupport::Execute("DELETE FROM wz_dsp_video_report WHERE event = ?", {job});
  }
  // The periods recorded for `job`, oldest first.
  static std::vector<std::string> Recorded(const std::string& job) {
    std::vector<std::string> out;
    for (const TextRow& row : testsupport::SelectRows(
             "SELECT DATE_FORMAT(period_start, '%Y-%m-%d %H:%i:%s') FROM wz_ssp_job_periods "
             "WHERE job = ? ORDER BY period_start",
             {job})) {
      out.push_back(row[0]);
    }
    return out;
  }
  // The periods whose work left a row, oldest first.
  static std::vector<std::string> Written(const std::string& job) {
    std::vector<std::string> out;
    for (const TextRow& row : testsupport::SelectRows(
             "SELECT DATE_FORMAT(`datetime`, '%Y-%m-%d %H:%i:%s') FROM wz_dsp_video_report "
             "WHERE event = ? ORDER BY `datetime`",
             {job})) {
      out.push_back(row[0]);
    }
    return out;
  }

  // Two hours ahead of UTC: periods follow the local clock's fields, the record's time is UTC.
  testsupport::ZoneScope zone_{"XST-2"};
};

// The cases show the rule. The newest due period is the run time less the job's third field,
// floored to the period length; with catching up, the due list reaches back until it spans 24
// hours. Quarters at 00:07 give 23:07, floored to 23:00, as the newest, and 96 quarters back to
// 23:15 the day before. Six hours at 14:37 give 18:00, 00:00, 06:00 and 12:00.
TEST(DuePeriods, NewestRipePeriodAndThoseWithinTheCatchUpWindow) {
  ASSERT_EQ(settings::Get().job_catch_up_hours, 24)
      << "the cases assume the shipped catch-up window: SSP_JOB_CATCH_UP_HOURS must be unset";
  struct Case {
    PeriodJob job;
    std::time_t run;
    std::string first, last;
    size_t count;
  };
  const PeriodJob quarters{"q", 15 * 60, kHour, true};
  const PeriodJob hours{"h", kHour, kHour, true};
  const Case cases[] = {
      {quarters, At(2021, 3, 1, 0, 7), "2021-02-27 23:15:00", "2021-02-28 23:00:00", 96},
      {quarters, At(2021, 6, 1, 12, 15), "2021-05-31 11:30:00", "2021-06-01 11:15:00", 96},
      {hours, At(2021, 1, 1, 0, 59), "2020-12-31 00:00:00", "2020-12-31 23:00:00", 24},
      {hours, At(2024, 3, 1, 0, 0), "2024-02-29 00:00:00", "2024-02-29 23:00:00", 24},
      // Without catching up, only the newest.
      {PeriodJob{"n", kHour, 0, false}, At(2024, 2, 29, 10, 59), "2024-02-29 10:00:00",
       "2024-02-29 10:00:00", 1},
      {PeriodJob{"six", 6 * kHour, 0, true}, At(2021, 5, 2, 14, 37), "2021-05-01 18:00:00",
       "2021-05-02 12:00:00", 4},
      // A period longer than the window is still due once.
      {PeriodJob{"day", 24 * kHour, 0, true}, At(2021, 5, 2, 14, 37), "2021-05-02 00:00:00",
       "2021-05-02 00:00:00", 1},
  };
  for (const Case& c : cases) {
    std::tm local{};
    // gmtime_r turns the value from At back into the same calendar fields, which DuePeriods takes
    // as the local time.
    gmtime_r(&c.run, &local);
    SCOPED_TRACE(std::string(c.job.name) + " at " + PeriodText(c.run));
    const std::vector<std::time_t> due = sspmain::DuePeriods(c.job, local);
    ASSERT_EQ(due.size(), c.count);
    EXPECT_EQ(PeriodText(due.front()), c.first);
    EXPECT_EQ(PeriodText(due.back()), c.last);
    // Due periods come oldest first with no gaps, each one period length after the one before.
    for (size_t i = 1; i < due.size(); ++i) {
      EXPECT_EQ(due[i] - due[i - 1], c.job.length);
    }
  }
}

TEST_F(JobLedgerTest, EachPeriodRunsOnceAndMissedPeriodsAreCaughtUp) {
  const PeriodJob job{"ledgerCatchUp", kHour, kHour, true};
  Forget(job.name);
  Work work(job.name);
  // The first run catches up the window; a restart in the same hour finds nothing to do; after
  // three hours down the next run does the hours missed.
  const DueRun first =
      sspmain::RunDuePeriods(job, LocalClock(2061, 3, 10, 12, 20, 0), work.Opener());
  // The clock reads 12:20 and the job holds periods back an hour, so the newest is 11:00. Catching
  // up gives the 24 hours from 2061-03-09 12:00.
  EXPECT_EQ(work.Runs().size(), 24u);
  sspmain::RunDuePeriods(job, LocalClock(2061, 3, 10, 12, 25, 0), work.Opener());
  EXPECT_EQ(work.Runs().size(), 24u);
  // At 15:20 the newest is 14:00. Everything up to 11:00 is already recorded, so only 12:00, 13:00
  // and 14:00 run, making 27.
  sspmain::RunDuePeriods(job, LocalClock(2061, 3, 10, 15, 20, 0), work.Opener());

  EXPECT_FALSE(first.stopped);
  EXPECT_FALSE(first.failed);
  const std::map<std::time_t, int> runs = work.Runs();
  ASSERT_EQ(runs.size(), 27u);
  EXPECT_EQ(PeriodText(runs.begin()->first), "2061-03-09 12:00:00");
  EXPECT_EQ(PeriodText(runs.rbegin()->first), "2061-03-10 14:00:00");
  for (const auto& [period, count] : runs) {
    EXPECT_EQ(count, 1) << PeriodText(period);
  }
  const std::vector<std::string> recorded = Recorded(job.name);
  EXPECT_EQ(recorded.size(), 27u);
  // Every recorded period has exactly one row, so the record and the written rows list the same
  // periods.
  EXPECT_EQ(Written(job.name), recorded);
}

TEST_F(JobLedgerTest, RunsAtTheSameTimeRunEachPeriodOnce) {
  const PeriodJob job{"ledgerConcurrent", 6 * kHour, 0, true};
  Forget(job.name);
  Work work(job.name);
  std::vector<std::thread> runs;
  // Three runs start together on the same clock and compete for the same four six-hour periods;
  // the ledger must let only one of them do each period.
  for (int i = 0; i < 3; ++i) {
    runs.emplace_back(
        [&] { sspmain::RunDuePeriods(job, LocalClock(2061, 4, 2, 14, 37, 0), work.Opener()); });
  }
  for (std::thread& t : runs) {
    t.join();
  }
  // Each of the four periods from 18:00 to 12:00 appears once with a count of 1; a second run of
  // any period would show 2.
  EXPECT_EQ(work.Runs(), (std::map<std::time_t, int>{{At(2061, 4, 1, 18, 0), 1},
                                                     {At(2061, 4, 2, 0, 0), 1},
                                                     {At(2061, 4, 2, 6, 0), 1},
                                                     {At(2061, 4, 2, 12, 0), 1}}));
  EXPECT_EQ(Written(job.name).size(), 4u);
}

TEST_F(JobLedgerTest, FailedPeriodIsLeftOpenWithNothingWrittenAndTheOthersGoOn) {
  const PeriodJob job{"ledgerFailure", 6 * kHour, 0, true};
  Forget(job.name);
  Work work(job.name);
  // Of the four six-hour periods, 00:00 fails in its write and 06:00 in its lookup, while 18:00
  // and 12:00 must still finish around them.
  work.Set(At(2061, 5, 2, 0, 0), Work::Twist::FailWrite);
  work.Set(At(2061, 5, 2, 6, 0), Work::Twist::FailLookup);
  testsupport::LogCapture log(logger::Log);
  const auto clock = LocalClock(2061, 5, 2, 14, 37, 0);

  const DueRun run = sspmain::RunDuePeriods(job, clock, work.Opener());
  EXPECT_TRUE(run.failed);
  EXPECT_FALSE(run.stopped);
  const std::vector<std::string> done = {"2061-05-01 18:00:00", "2061-05-02 12:00:00"};
  EXPECT_EQ(Recorded(job.name), done);
  // The 00:00 write inserted a row before returning its error. That row's absence here shows the
  // failed period's writes were rolled back.
  EXPECT_EQ(Written(job.name), done);
  EXPECT_NE(log.Text().find("refused\n"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("cannot look\n"), std::string::npos) << log.Text();

  // The next run does what was left.
  work.Clear();
  EXPECT_FALSE(sspmain::RunDuePeriods(job, clock, work.Opener()).failed);
  EXPECT_EQ(Written(job.name), Recorded(job.name));
  EXPECT_EQ(Recorded(job.name).size(), 4u);
}

TEST_F(JobLedgerTest, PeriodWithRowsFromBeforeTheRecordIsRecordedWithoutRunning) {
  const PeriodJob job{"ledgerOldRows", 6 * kHour, 0, true};
  Forget(job.name);
  Work work(job.name);
  // The HasRows lookup makes the run record 00:00 without calling its write, so four periods are
  // recorded but 00:00 has no row.
  work.Set(At(2061, 6, 2, 0, 0), Work::Twist::HasRows);
  sspmain::RunDuePeriods(job, LocalClock(2061, 6, 2, 14, 37, 0), work.Opener());
  EXPECT_EQ(Recorded(job.name).size(), 4u);
  EXPECT_EQ(Written(job.name),
            (std::vector<std::string>{"2061-06-01 18:00:00", "2061-06-02 06:00:00",
                                      "2061-06-02 12:00:00"}));
}

TEST_F(JobLedgerTest, FaultInTheWorkLeavesItsPeriodOpenWithNothingWritten) {
  // An hourly job with no catch-up and no holdback runs only the period that holds the clock,
  // 09:00.
  const PeriodJob job{"ledgerFault", kHour, 0, false};
  Forget(job.name);
  Work work(job.name);
  const auto clock = LocalClock(2061, 7, 1, 9, 30, 0);
  work.Set(At(2061, 7, 1, 9, 0), Work::Twist::Throw);
  // The exception leaves RunDuePeriods, the row the work inserted before throwing is gone, and
  // nothing is recorded.
  EXPECT_THROW(sspmain::RunDuePeriods(job, clock, work.Opener()), std::runtime_error);
  EXPECT_TRUE(Recorded(job.name).empty());
  EXPECT_TRUE(Written(job.name).empty());

  work.Clear();
  sspmain::RunDuePeriods(job, clock, work.Opener());
  EXPECT_EQ(Written(job.name), std::vector<std::string>{"2061-07-01 09:00:00"});
}

TEST_F(JobLedgerTest, PeriodThatCannotBeReadiedStopsTheRunAndWaitsForTheNext) {
  const PeriodJob job{"ledgerCannotOpen", 6 * kHour, 0, true};
  Forget(job.name);
  Work work(job.name);
  // Due periods are taken oldest first, so 18:00 finishes and 00:00 cannot be opened. The run
  // stops there, leaving 06:00 and 12:00 untouched as well.
  work.Set(At(2061, 8, 2, 0, 0), Work::Twist::CannotOpen);
  const auto clock = LocalClock(2061, 8, 2, 14, 37, 0);
  EXPECT_TRUE(sspmain::RunDuePeriods(job, clock, work.Opener()).stopped);
  EXPECT_EQ(Recorded(job.name), std::vector<std::string>{"2061-08-01 18:00:00"});

  work.Clear();
  EXPECT_FALSE(sspmain::RunDuePeriods(job, clock, work.Opener()).stopped);
  EXPECT_EQ(Recorded(job.name).size(), 4u);
  EXPECT_EQ(Written(job.name), Recorded(job.name));
}

TEST_F(JobLedgerTest, DatabaseDownStopsTheRunBeforeAnyPeriod) {
  db::DataSource nowhere = db::DataSourceFromSettings();
  nowhere.address = "127.0.0.1:1";  // nothing listens there
  db::SetDataSource(nowhere);
  Work work("ledgerDown");
  // opened stays false only if the run gives up before asking for any period's work.
  bool opened = false;
  testsupport::LogCapture log(logger::Log);
  const DueRun run =
      sspmain::RunDuePeriods(PeriodJob{"ledgerDown", kHour, kHour, true},
                             LocalClock(2061, 9, 1, 10, 0, 0), [&](std::time_t period) {
                               opened = true;
                               return work.Opener()(period);
                             });
  EXPECT_TRUE(run.stopped);
  EXPECT_FALSE(opened);
  const std::string text = log.Text();
  // Exactly one newline in the log: the connection error alone.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;  // the error
}

TEST_F(JobLedgerTest, RecordCarriesTheJobClocksTimeInUtc) {
  const PeriodJob job{"ledgerClock", kHour, 0, false};
  Forget(job.name);
  Work work(job.name);
  // In XST-2 the local 10:30:15 is 08:30:15 UTC. period_start keeps the local fields floored to
  // 10:00, while finished_at stores the clock's instant in UTC.
  sspmain::RunDuePeriods(job, LocalClock(2061, 10, 1, 10, 30, 15), work.Opener());
  EXPECT_EQ(testsupport::SelectRows("SELECT DATE_FORMAT(period_start, '%Y-%m-%d %H:%i:%s'), "
                                    "DATE_FORMAT(finished_at, '%Y-%m-%d %H:%i:%s') FROM "
                                    "wz_ssp_job_periods WHERE job = ?",
                                    {job.name}),
            (std::vector<TextRow>{{"2061-10-01 10:00:00", "2061-10-01 08:30:15"}}));
}

TEST_F(JobLedgerTest, PeriodHeldByAnotherRunIsLeftToIt) {
  const std::string job = "ledgerBusy";
  Forget(job);
  const std::time_t period = At(2061, 11, 1, 10, 0);
  const auto clock = LocalClock(2061, 11, 1, 10, 30, 0);
  std::promise<void> holding;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The slow work signals through holding once it runs inside its transaction, then blocks until
  // release is set. This keeps the period held while the second run tries it.
  PeriodWork slow{[](db::Transaction&) -> std::variant<bool, std::string> { return false; },
                  [&](db::Transaction&) -> std::optional<std::string> {
                    holding.set_value();
                    released.wait();
                    return std::nullopt;
                  }};
  PeriodOutcome first = PeriodOutcome::Failed;
  // first is written on the holder thread and read only after join.
  std::thread holder([&] { first = sspmain::RunPeriodOnce(job, period, slow, clock); });
  // Waits until the holder is inside its work before starting the competing run.
  holding.get_future().wait();

  bool wrote = false;
  PeriodWork other{[](db::Transaction&) -> std::variant<bool, std::string> { return false; },
                   [&](db::Transaction&) -> std::optional<std::string> {
                     wrote = true;
                     return std::nullopt;
                   }};
  // The record's key keeps the second run out until its lock wait runs out.
  EXPECT_EQ(sspmain::RunPeriodOnce(job, period, other, clock), PeriodOutcome::Busy);
  release.set_value();
  holder.join();
  EXPECT_EQ(first, PeriodOutcome::Finished);
  EXPECT_FALSE(wrote);
  // Once the holder has finished, the period is done for everyone.
  EXPECT_EQ(sspmain::RunPeriodOnce(job, period, other, clock), PeriodOutcome::AlreadyDone);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(Recorded(job), std::vector<std::string>{"2061-11-01 10:00:00"});
}

}  // namespace
