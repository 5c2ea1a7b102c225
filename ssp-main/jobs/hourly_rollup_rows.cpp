/*
 * Turns one summed group of bucket rows into one report row. ReadGroup scans the current result
 * row into a GroupRow with NULLs defaulted. InsertReportRow then adds the country name, browser
 * family and device class and inserts the row in the run's transaction. The User-Agent parser is
 * built once per process, while every row costs its own country lookup.
 */
#include "ssp-main/jobs/hourly_rollup_rows.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "platform/settings/settings.h"
#include "ssp-main/jobs/job_time.h"
#include "ssp/db/db.h"

namespace sspmain {
namespace {

constexpr std::string_view country_table = "wz_country";

// The 29 columns, in the order InsertReportRow binds its values; a column added here needs
// kReportWidth and the value list changed with it.
constexpr std::string_view kReportColumns =
    "bidderid,banner_type,zone_id,country,country_name,domain,os,ip,user_agent,browser,language,"
    "currency,age,gender,device_type,device_make,device_model,page_url,ref_url,request_count,"
    "response_count,win_notice_count,test_win_notice_count,click_count,impression_count,"
    "total_amount,admin_share,date_time,date_created";
constexpr int kReportWidth = 29;

// Device classes written to the report's device_type, in place of the group's own device_type,
// which is read but not inserted.
constexpr int64_t kMobile = 1;
constexpr int64_t kPersonalComputer = 2;

std::string InsertStatement() {
  std::string out = "INSERT INTO " + std::string(kReportTable) + " (" +
                    std::string(kReportColumns) + ") VALUES (";
  // Only the first placeholder goes without a comma: a width of 3 gives "(?,?,?)".
  for (int i = 0; i < kReportWidth; ++i) {
    out += i == 0 ? "?" : ",?";
  }
  return out + ")";
}

// A zone id that is empty or not a number (app traffic, a site id that is not numeric) reads as 0.
int64_t ZoneNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) {
    return 0;
  }
  int64_t value = 0;
  const char* end = text->data() + text->size();
  // The parse must succeed and consume the whole text: "42" gives 42 and "-5" gives -5, while
  // "42a", " 42" or a number beyond int64_t gives 0.
  auto [at, ec] = std::from_chars(text->data(), end, value);
  return ec == std::errc() && at == end ? value : 0;
}

// The country's name by its two- or three-letter code; empty when none matches or the lookup
// fails.
std::string CountryName(const std::string& country) {
  // Either code column may match, both bound to the same text, and LIMIT 1 keeps the first match;
  // the query runs through db::DbQueryRow, not the run's transaction.
  const std::string query = "SELECT name FROM " + std::string(country_table) +
                            " WHERE country_code = ? OR iso_countycode_alpha3 = ? LIMIT 1";
  db::Row row = db::DbQueryRow(query, country, country);
  std::string name;
  // A Scan result that tests true means no name was read, so the row is written with an empty
  // country name rather than failing.
  if (row.Scan(&name)) {
    return "";
  }
  return name;
}

}  // namespace

std::variant<GroupRow, std::string> ReadGroup(db::Rows& rows) {
  GroupRow g;
  std::optional<std::string> zone, country, domain, os, ip, user_agent, language, currency, gender,
      device_make, device_model, page_url, ref_url;
  std::optional<int64_t> age, device_type, request_count, response_count, win_notice_count,
      test_win_notice_count, click_count, impression_count;
  std::optional<double> total_amount, admin_share;
  // The pointer order must match rollupQuery's SELECT: 17 keys, then 8 sums. The two leading ids
  // scan into plain integers, so a NULL there fails the row; the rest scan into optionals and are
  // defaulted below, with zone read as text.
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

// A function-local static: loaded on the first call, once even under concurrent callers, so a
// later change of the setting is not seen by this process.
const useragent::Parser& UserAgents() {
  static const std::shared_ptr<const useragent::Parser> parser =
      useragent::LoadReportingProblems(settings::Get().useragent_regexes);
  return *parser;
}

std::optional<db::Error> InsertReportRow(db::Transaction& tx, const GroupRow& g,
                                         const std::string& date_time,
                                         const wallclock::Clock& now) {
  const std::string country_name = CountryName(g.country);
  // The browser family and the device class both come from this one parse of the group's
  // User-Agent.
  const useragent::Client client = UserAgents().Parse(g.user_agent);
  // Read per row, so the rows of one window can carry different date_created values.
  const std::string created = LocalNowText(now);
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
                                          ToValue(date_time),
                                          ToValue(created)});
  // The error goes to db::DbCheckErr and is returned; the caller decides from its server code
  // whether the run goes on.
  if (auto* err = std::get_if<db::Error>(&ran)) {
    db::DbCheckErr(*err);
    return *err;
  }
  return std::nullopt;
}

int64_t devicetype(const useragent::Client& client) {
  return useragent::IsMobile(client) ? kMobile : kPersonalComputer;
}

}  // namespace sspmain
