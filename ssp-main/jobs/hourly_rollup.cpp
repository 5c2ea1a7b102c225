#include "ssp-main/jobs/hourly_rollup.h"

#include <optional>
#include <string_view>
#include <variant>

#include "platform/clock/wall_clock.h"
#include "ssp-main/jobs/hourly_rollup_rows.h"
#include "ssp-main/jobs/quarter_hour_rows.h"
#include "ssp-main/jobs/job_time.h"
#include "ssp/db/db.h"
#include "ssp/db/transaction.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/recovery.h"

namespace sspmain {
namespace {


constexpr std::string_view kKeyColumns =
    "bidderid,banner_type,zone_id,country,domain,os,ip,user_agent,language,currency,age,gender,"
    "device_type,device_make,device_model,page_url,ref_url";
constexpr std::string_view kSummed[] = {
    "request_count", "response_count",   "win_notice_count", "test_win_notice_count",
    "click_count",   "impression_count", "total_amount",     "admin_share",
};

// The window's report rows, written in `tx`; the error text when the window must be tried again.
std::optional<std::string> WriteWindow(db::Transaction& tx, const RollupWindow& window,
                                       const wallclock::Clock& now) {
  const std::string query = rollupQuery(window);
  db::QueryResult result = db::DbQuery(query);
  logger::Stdout.Println(query);
  if (result.err || !result.rows) {
    return result.err ? result.err->message : std::string("no result set");
  }
  db::Rows& rows = *result.rows;
  while (rows.Next()) {
    auto group = ReadGroup(rows);
    if (auto* unreadable = std::get_if<std::string>(&group)) {
      logger::LogAndStderr(*unreadable);
      continue;
    }
    if (auto failed = InsertReportRow(tx, std::get<GroupRow>(group), window.start, now)) {
      logger::LogAndStderr(failed->message);
      if (db::ServerErrorCode(*failed) == 0) {
        return failed->message;  // the connection is gone: the transaction with it
      }
    }
  }
  // Rows that end early would otherwise pass for a complete window.
  if (std::optional<db::Error> ended = rows.Err()) {
    return ended->message;
  }
  if (std::optional<db::Error> closing = rows.Close()) {
    logger::LogAndStderr(closing->message);
  }
  return std::nullopt;
}

void RollUp(const wallclock::Clock& now) {
  logger::Log.Println("MYSQL to MYSQL Migration started at " + LocalMinuteText(now));
  // One run per window: a restart or a second process in the same hour adds nothing.
  const DueRun run =
      RunDuePeriods(kHourlyRollupJob, now, [&](std::time_t hour) -> std::optional<PeriodWork> {
        const RollupWindow window = rollupWindow(hour);
        return PeriodWork{
            [window](db::Transaction& tx) {
              return HasRows(tx, kReportTable, "date_time", window.start);
            },
            [window, &now](db::Transaction& tx) { return WriteWindow(tx, window, now); }};
      });
  if (run.stopped || run.failed) {
    return;
  }
  logger::LogAndStderr("MYSQL to MYSQL Migration ended at " + LocalMinuteText(now));
}

}  // namespace

RollupWindow rollupWindow(std::time_t hour) {
  return RollupWindow{PeriodText(hour - 20 * 3600), PeriodText(hour + 2 * 3600 + 30 * 60)};
}

std::string rollupQuery(const RollupWindow& window) {
  std::string out = "SELECT " + std::string(kKeyColumns);
  for (std::string_view column : kSummed) {
    out += ",SUM(" + std::string(column) + ") AS " + std::string(column);
  }
  out += " FROM " + std::string(kBucketTable) + " WHERE data_hour BETWEEN '" + window.start +
         "' AND '" + window.end + "' GROUP BY " + std::string(kKeyColumns);
  return out;
}

void processSspMysqlCron() { runSspMysqlCron(wallclock::Now); }

void runSspMysqlCron(const wallclock::Clock& now) {
  // The result set lives inside RollUp, so it is closed by the time a fault is logged.
  mongoClient::Recover([&] { RollUp(now); });
}

}  // namespace sspmain
