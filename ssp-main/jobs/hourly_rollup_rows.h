#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/useragent/parser.h"
#include "ssp-main/jobs/job_ledger.h"
#include "ssp/db/rows.h"
#include "ssp/db/transaction.h"

// The rows of the hourly roll-up: the groups it reads from the bucket rows and the report rows
// (table wz_zu_ssp_advanced_reports) it writes for them, with the country's name (table
// wz_country), the browser and the device class added.

namespace sspmain {

// The report table the hourly roll-up writes.
inline constexpr std::string_view kReportTable = "wz_zu_ssp_advanced_reports";

// One group of bucket rows as the roll-up reads it; NULL texts read as empty, NULL numbers as 0.
struct GroupRow {
  int64_t bidderid = 0;
  int64_t banner_type = 0;
  int64_t zone_id = 0;
  std::string country;
  std::string domain;
  std::string os;
  std::string ip;
  std::string user_agent;
  std::string language;
  std::string currency;
  int64_t age = 0;
  std::string gender;
  int64_t device_type = 0;
  std::string device_make;
  std::string device_model;
  std::string page_url;
  std::string ref_url;
  int64_t request_count = 0;
  int64_t response_count = 0;
  int64_t win_notice_count = 0;
  int64_t test_win_notice_count = 0;
  int64_t click_count = 0;
  int64_t impression_count = 0;
  double total_amount = 0;
  double admin_share = 0;
};

// The process's User-Agent parser, loaded on first use from the `useragent_regexes` setting
// (useragent::LoadReportingProblems).
const useragent::Parser& UserAgents();

// The report row's device class: 1 for a phone or tablet, 2 otherwise (crawlers, desktops, TVs,
// an empty or unknown User-Agent).
int64_t devicetype(const useragent::Client& client);

// Reads the current row: NULL in the two leading integers (or any value that does not convert)
// makes it unreadable; NULL elsewhere reads as empty text or 0.
std::variant<GroupRow, std::string> ReadGroup(db::Rows& rows);

// Inserts the report row of one group in the run's transaction, stamped with `date_time` and
// created at `now`; the error when it failed.
std::optional<db::Error> InsertReportRow(db::Transaction& tx, const GroupRow& g,
                                         const std::string& date_time,
                                         const wallclock::Clock& now);

}  // namespace sspmain
