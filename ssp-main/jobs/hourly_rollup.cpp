#include "ssp-main/jobs/hourly_rollup.h"

#include <charconv>
#include <exception>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/clock/wall_clock.h"
#include "platform/useragent/parser.h"
#include "ssp/db/db.h"
#include "ssp/db/transaction.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

constexpr std::string_view migration_table = "wz_zu_ssp_advanced_reports_bkt";
constexpr std::string_view report_table = "wz_zu_ssp_advanced_reports";
constexpr std::string_view country_table = "wz_country";

constexpr std::string_view kKeyColumns =
    "bidderid,banner_type,zone_id,country,domain,os,ip,user_agent,language,currency,age,gender,"
    "device_type,device_make,device_model,page_url,ref_url";
constexpr std::string_view kSummed[] = {
    "request_count", "response_count",   "win_notice_count", "test_win_notice_count",
    "click_count",   "impression_count", "total_amount",     "admin_share",
};
constexpr std::string_view kReportColumns =
    "bidderid,banner_type,zone_id,country,country_name,domain,os,ip,user_agent,browser,language,"
    "currency,age,gender,device_type,device_make,device_model,page_url,ref_url,request_count,"
    "response_count,win_notice_count,test_win_notice_count,click_count,impression_count,"
    "total_amount,admin_share,date_time,date_created";
constexpr int kReportWidth = 29;

constexpr int64_t kMobile = 1;
constexpr int64_t kPersonalComputer = 2;

std::string InsertStatement() {
  std::string out = "INSERT INTO " + std::string(report_table) + " (" +
                    std::string(kReportColumns) + ") VALUES (";
  for (int i = 0; i < kReportWidth; ++i) {
    out += i == 0 ? "?" : ",?";
  }
  return out + ")";
}

// "2021-05-02 14:37:00": the opening and closing lines' time, seconds always 00.
std::string MinuteText(const JobClock& now) {
  std::tm local = mongoClient::LocalTime(now());
  local.tm_sec = 0;
  return mongoClient::DateTimeText(local);
}

// A zone id that is empty or not a number (app traffic, a site id that is not numeric) reads as 0.
int64_t ZoneNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) {
    return 0;
  }
  int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [at, ec] = std::from_chars(text->data(), end, value);
  return ec == std::errc() && at == end ? value : 0;
}

// Reads the current row: NULL in the two leading integers (or any value that does not convert)
// makes it unreadable; NULL elsewhere reads as empty text or 0.
std::variant<GroupRow, std::string> ReadGroup(db::Rows& rows) {
  GroupRow g;
  std::optional<std::string> zone, country, domain, os, ip, user_agent, language, currency, gender,
      device_make, device_model, page_url, ref_url;
  std::optional<int64_t> age, device_type, request_count, response_count, win_notice_count,
      test_win_notice_count, click_count, impression_count;
  std::optional<double> total_amount, admin_share;
  std::optional<db::Error> err = rows.Scan(
      &g.bidderid, &g.banner_type, &zone, &country, &domain, &os, &ip, &user_agent, &language,
      &currency, &age, &gender, &device_type, &device_make, &device_model, &page_url, &ref_url,
      &request_count, &response_count, &win_notice_count, &test_win_notice_count, &click_count,
      &impression_count, &total_amount, &admin_share);
  if (err) {
    return err->message;
  }
  g.zone_id = ZoneNumber(zone);
  g.country = country.value_or("");
  g.domain = domain.value_or("");
  g.os = os.value_or("");
  g.ip = ip.value_or("");
  g.user_agent = user_agent.value_or("");
  g.language = language.value_or("");
  g.currency = currency.value_or("");
  g.age = age.value_or(0);
  g.gender = gender.value_or("");
  g.device_type = device_type.value_or(0);
  g.device_make = device_make.value_or("");
  g.device_model = device_model.value_or("");
  g.page_url = page_url.value_or("");
  g.ref_url = ref_url.value_or("");
  g.request_count = request_count.value_or(0);
  g.response_count = response_count.value_or(0);
  g.win_notice_count = win_notice_count.value_or(0);
  g.test_win_notice_count = test_win_notice_count.value_or(0);
  g.click_count = click_count.value_or(0);
  g.impression_count = impression_count.value_or(0);
  g.total_amount = total_amount.value_or(0);
  g.admin_share = admin_share.value_or(0);
  return g;
}

// The country's name by its two- or three-letter code; empty when none matches or the lookup
// fails.
std::string CountryName(const std::string& country) {
  const std::string query = "SELECT name FROM " + std::string(country_table) +
                            " WHERE country_code = ? OR iso_countycode_alpha3 = ? LIMIT 1";
  db::Row row = db::DbQueryRow(query, country, country);
  std::string name;
  if (row.Scan(&name)) {
    return "";
  }
  return name;
}

// Inserts the report row of one group in the run's transaction; the error when it failed.
std::optional<db::Error> InsertReportRow(db::Transaction& tx, const GroupRow& g,
                                         const RollupWindow& window, const JobClock& now) {
  const std::string country_name = CountryName(g.country);
  const useragent::Client client = useragent::Shared().Parse(g.user_agent);
  const std::string created = mongoClient::DateTimeText(mongoClient::LocalTime(now()));
  using db::ToValue;
  auto ran = tx.Query(InsertStatement(), {ToValue(g.bidderid),
                                          ToValue(g.banner_type),
                                          ToValue(g.zone_id),
                                          ToValue(g.country),
                                          ToValue(country_name),
                                          ToValue(g.domain),
                                          ToValue(g.os),
                                          ToValue(g.ip),
                                          ToValue(g.user_agent),
                                          ToValue(client.browser.family),
                                          ToValue(g.language),
                                          ToValue(g.currency),
                                          ToValue(g.age),
                                          ToValue(g.gender),
                                          ToValue(devicetype(client)),
                                          ToValue(g.device_make),
                                          ToValue(g.device_model),
                                          ToValue(g.page_url),
                                          ToValue(g.ref_url),
                                          ToValue(g.request_count),
                                          ToValue(g.response_count),
                                          ToValue(g.win_notice_count),
                                          ToValue(g.test_win_notice_count),
                                          ToValue(g.click_count),
                                          ToValue(g.impression_count),
                                          ToValue(g.total_amount),
                                          ToValue(g.admin_share),
                                          ToValue(window.start),
                                          ToValue(created)});
  if (auto* err = std::get_if<db::Error>(&ran)) {
    db::DbCheckErr(*err);
    return *err;
  }
  return std::nullopt;
}

void LogBoth(const std::string& text) {
  logger::Log.Println(text);
  logger::Stderr.Println(text);
}

// The window's report rows, written in `tx`; the error text when the window must be tried again.
std::optional<std::string> WriteWindow(db::Transaction& tx, const RollupWindow& window,
                                       const JobClock& now) {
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
      LogBoth(*unreadable);
      continue;
    }
    if (auto failed = InsertReportRow(tx, std::get<GroupRow>(group), window, now)) {
      LogBoth(failed->message);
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
    LogBoth(closing->message);
  }
  return std::nullopt;
}

std::variant<bool, std::string> HasReportRows(db::Transaction& tx, const RollupWindow& window) {
  auto got = tx.Query("SELECT 1 FROM " + std::string(report_table) + " WHERE date_time = ? LIMIT 1",
                      {window.start});
  if (auto* err = std::get_if<db::Error>(&got)) {
    return err->message;
  }
  return !std::get<std::vector<std::vector<db::Cell>>>(got).empty();
}

void RollUp(const JobClock& now) {
  logger::Log.Println("MYSQL to MYSQL Migration started at " + MinuteText(now));
  // One run per window: a restart or a second process in the same hour adds nothing.
  const DueRun run =
      RunDuePeriods(kHourlyRollupJob, now, [&](std::time_t hour) -> std::optional<PeriodWork> {
        const RollupWindow window = rollupWindow(hour);
        return PeriodWork{[window](db::Transaction& tx) { return HasReportRows(tx, window); },
                          [window, &now](db::Transaction& tx) {
                            return WriteWindow(tx, window, now);
                          }};
      });
  if (run.stopped || run.failed) {
    return;
  }
  logger::Log.Println("MYSQL to MYSQL Migration ended at " + MinuteText(now));
  logger::Stderr.Println("MYSQL to MYSQL Migration ended at " + MinuteText(now));
}

void LogFault(const char* fault) noexcept {
  try {
    logger::Log.Println("Error occured : ", fault, " Recovered from panic");
  } catch (...) {
    // Nothing is left to report with when the line itself cannot be built.
  }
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
  out += " FROM " + std::string(migration_table) + " WHERE data_hour BETWEEN '" + window.start +
         "' AND '" + window.end + "' GROUP BY " + std::string(kKeyColumns);
  return out;
}

int64_t devicetype(const useragent::Client& client) {
  return useragent::IsMobile(client) ? kMobile : kPersonalComputer;
}

void processSspMysqlCron() { runSspMysqlCron(wallclock::Now); }

void runSspMysqlCron(const JobClock& now) {
  // The result set lives inside RollUp, so it is closed by the time a fault is logged.
  try {
    RollUp(now);
  } catch (const std::exception& e) {
    LogFault(e.what());
  } catch (...) {
    LogFault("unknown exception");
  }
}

}  // namespace sspmain
