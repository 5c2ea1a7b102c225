/*
 * Runs period jobs against a MySQL record of finished periods. RunDuePeriods takes the due starts
 * from DuePeriods and drops those that FinishedPeriods reads as recorded in one query. It hands
 * each remaining period, oldest first, to the opener and then to RunPeriodOnce. That transaction
 * inserts the period's record before any work, so a duplicate key or a lock timeout tells of
 * another run.
 */
#include "ssp-main/jobs/job_ledger.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "platform/clock/local_time.h"
#include "platform/settings/settings.h"
#include "ssp/db/db.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {

namespace {

constexpr std::chrono::seconds kConnectLimit{5};
// A run that finds a period held waits this long for the holder before it leaves it alone.
constexpr std::chrono::seconds kLockWait{5};

// Turns a stored start back into the local-as-UTC number that DuePeriods uses. A text that does
// not parse is dropped, and that period is then caught by the record's key instead.
std::optional<std::time_t> ParsePeriod(const std::string& text) {
  const std::optional<std::tm> fields = mongoClient::ReadDateTimeText(text);
  if (!fields) {
    return std::nullopt;
  }
  return wallclock::LocalAsUtc(*fields);
}

// The periods of `job` from `first` to `last` (both included) that are recorded as finished, or
// the error text.
std::variant<std::set<std::time_t>, std::string> FinishedPeriods(const std::string& job,
                                                                 std::time_t first,
                                                                 std::time_t last) {
  // MySQL formats the start as a fixed text, so the rows scan into strings.
  const std::string query = "SELECT DATE_FORMAT(period_start, '%Y-%m-%d %H:%i:%s') FROM " +
                            std::string(kPeriodTable) +
                            " WHERE job = ? AND period_start BETWEEN ? AND ?";
  db::QueryResult result = db::DbQuery(query, job, PeriodText(first), PeriodText(last));
  if (result.err) {
    return result.err->message;
  }
  std::set<std::time_t> done;
  while (result.rows->Next()) {
    std::string text;
    if (auto err = result.rows->Scan(&text)) {
      return err->message;
    }
    if (auto period = ParsePeriod(text)) {
      done.insert(*period);
    }
  }
  if (auto err = result.rows->Err()) {
    return err->message;
  }
  result.rows->Close();
  return done;
}

}  // namespace

std::vector<std::time_t> DuePeriods(const PeriodJob& job, const std::tm& runLocal) {
  // Example: an hourly job with ripe_after 0 run at 14:37:12 gets newest 14:00:00. A job of length
  // 900 with ripe_after 300, run at 10:03, gets ripe 09:58 and newest 09:45.
  const std::time_t ripe = wallclock::LocalAsUtc(runLocal) - job.ripe_after;
  const std::time_t newest = ripe - ripe % job.length;
  int64_t count = 1;
  // With job_catch_up_hours 2 and length 900 there are 8 periods; fewer hours than one length
  // still give 1.
  if (job.catch_up) {
    const int64_t hours = settings::Get().job_catch_up_hours;
    count = std::max<int64_t>(1, hours * 3600 / job.length);
  }
  std::vector<std::time_t> due;
  due.reserve(static_cast<size_t>(count));
  for (std::time_t p = newest - (count - 1) * job.length; p <= newest; p += job.length) {
    due.push_back(p);
  }
  return due;
}

std::variant<bool, std::string> HasRows(db::Transaction& tx, std::string_view table,
                                        std::string_view column, const std::string& value) {
  auto got = tx.Query("SELECT 1 FROM " + std::string(table) + " WHERE `" + std::string(column) +
                          "` = ? LIMIT 1",
                      {value});
  if (auto* err = std::get_if<db::Error>(&got)) {
    return err->message;
  }
  return !std::get<std::vector<std::vector<db::Cell>>>(got).empty();
}

PeriodOutcome RunPeriodOnce(const std::string& job, std::time_t period, const PeriodWork& work,
                            const wallclock::Clock& now) {
  auto begun = db::Transaction::Begin(kConnectLimit, kLockWait);
  if (auto* err = std::get_if<db::Error>(&begun)) {
    logger::Log.Println(err->message);
    return PeriodOutcome::Unreachable;
  }
  db::Transaction& tx = std::get<db::Transaction>(begun);
  // The record goes first: its key holds the period against every other run until the end.
  const std::string record = "INSERT INTO " + std::string(kPeriodTable) +
                             " (job, period_start, finished_at) VALUES (?, ?, ?)";
  auto recorded = tx.Query(record, {job, PeriodText(period), UtcNowText(now)});
  if (auto* err = std::get_if<db::Error>(&recorded)) {
    // Code 0 carries no server error, so it is taken as a lost connection that stops the whole
    // run; other server errors only fail this period.
    const unsigned int code = db::ServerErrorCode(*err);
    // A duplicate key means another run committed the record, perhaps while this one waited on its
    // lock. A lock wait timeout means another run still held it after kLockWait.
    if (code == db::kDuplicateEntry) {
      return PeriodOutcome::AlreadyDone;
    }
    if (code == db::kLockWaitTimeout) {
      return PeriodOutcome::Busy;
    }
    logger::Log.Println(err->message);
    return code == 0 ? PeriodOutcome::Unreachable : PeriodOutcome::Failed;
  }
  // Checked with the record already in place, so no other run can write the period between this
  // check and the write.
  auto has_rows = work.has_rows(tx);
  if (auto* err = std::get_if<std::string>(&has_rows)) {
    logger::Log.Println(*err);
    return PeriodOutcome::Failed;
  }
  const bool already = std::get<bool>(has_rows);
  if (!already) {
    if (auto failed = work.write(tx)) {
      logger::Log.Println(*failed);
      return PeriodOutcome::Failed;
    }
  }
  if (auto err = tx.Commit()) {
    logger::Log.Println(err->message);
    return PeriodOutcome::Failed;
  }
  // A period that had rows is recorded without being written and reported as AlreadyDone.
  return already ? PeriodOutcome::AlreadyDone : PeriodOutcome::Finished;
}

DueRun RunDuePeriods(const PeriodJob& job, const wallclock::Clock& now, const PeriodOpener& open) {
  const std::vector<std::time_t> due = DuePeriods(job, mongoClient::LocalTime(now()));
  // DuePeriods always returns at least one period, so front and back are defined; one query covers
  // the whole range.
  auto finished = FinishedPeriods(job.name, due.front(), due.back());
  if (auto* err = std::get_if<std::string>(&finished)) {
    logger::Log.Println(*err);
    return DueRun{.stopped = true};
  }
  const std::set<std::time_t>& done = std::get<std::set<std::time_t>>(finished);
  DueRun run;
  for (std::time_t period : due) {
    if (done.count(period) > 0) {
      continue;
    }
    std::optional<PeriodWork> work = open(period);
    if (!work) {
      run.stopped = true;
      return run;
    }
    const PeriodOutcome outcome = RunPeriodOnce(job.name, period, *work, now);
    if (outcome == PeriodOutcome::Unreachable) {
      run.stopped = true;  // the database is down
      return run;
    }
    // Busy and AlreadyDone pass silently; only Failed is remembered, and later periods still run.
    run.failed = run.failed || outcome == PeriodOutcome::Failed;
  }
  return run;
}

}  // namespace sspmain
