#include "ssp-main/jobs/job_ledger.h"

#include <cstdio>
#include <string_view>

#include "platform/clock/local_time.h"
#include "platform/clock/wall_clock.h"
#include "ssp/db/db.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {

namespace {

constexpr std::chrono::seconds kConnectLimit{5};
// A run that finds a period held waits this long for the holder before it leaves it alone.
constexpr std::chrono::seconds kLockWait{5};

std::optional<std::time_t> ParsePeriod(const std::string& text) {
  std::tm fields{};
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
    return std::nullopt;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  return wallclock::LocalAsUtc(fields);
}

std::string UtcNowText() {
  return mongoClient::DateTimeText(
      wallclock::UtcFieldsOf(std::chrono::system_clock::to_time_t(wallclock::Now())));
}

}  // namespace

std::string PeriodText(std::time_t period) {
  return mongoClient::DateTimeText(wallclock::UtcFieldsOf(period));
}

std::string CellText(const db::Cell& cell) {
  if (const auto* i = std::get_if<int64_t>(&cell)) {
    return std::to_string(*i);
  }
  if (const auto* u = std::get_if<uint64_t>(&cell)) {
    return std::to_string(*u);
  }
  if (const auto* d = std::get_if<double>(&cell)) {
    return std::to_string(*d);
  }
  if (const auto* s = std::get_if<std::string>(&cell)) {
    return *s;
  }
  return "";
}

std::variant<std::set<std::time_t>, std::string> FinishedPeriods(const std::string& job,
                                                                 std::time_t first,
                                                                 std::time_t last) {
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

PeriodOutcome RunPeriodOnce(const std::string& job, std::time_t period, const PeriodWork& work) {
  auto begun = db::Transaction::Begin(kConnectLimit, kLockWait);
  if (auto* err = std::get_if<db::Error>(&begun)) {
    logger::Log.Println(err->message);
    return PeriodOutcome::Unreachable;
  }
  db::Transaction& tx = std::get<db::Transaction>(begun);
  // The record goes first: its key holds the period against every other run until the end.
  const std::string record = "INSERT INTO " + std::string(kPeriodTable) +
                             " (job, period_start, finished_at) VALUES (?, ?, ?)";
  auto recorded = tx.Query(record, {job, PeriodText(period), UtcNowText()});
  if (auto* err = std::get_if<db::Error>(&recorded)) {
    const unsigned int code = db::ServerErrorCode(*err);
    if (code == db::kDuplicateEntry) {
      return PeriodOutcome::AlreadyDone;
    }
    if (code == db::kLockWaitTimeout) {
      return PeriodOutcome::Busy;
    }
    logger::Log.Println(err->message);
    return db::ServerErrorCode(*err) == 0 ? PeriodOutcome::Unreachable : PeriodOutcome::Failed;
  }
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
  return already ? PeriodOutcome::AlreadyDone : PeriodOutcome::Finished;
}

}  // namespace sspmain
