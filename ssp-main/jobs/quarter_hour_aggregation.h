#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/json/record.h"

// The fifteen-minute job: every quarter-hour of events, grouped by bidder and bid-request
// members, becomes report bucket rows in MySQL (wz_zu_ssp_advanced_reports_bkt) exactly once.
// A quarter is due an hour after it began; each run writes the due quarters that the record of
// finished periods (job_ledger.h) does not hold yet, so quarters missed by downtime or a failed
// run are caught up, and a quarter is never written twice.

namespace sspmain {

using JobClock = std::function<std::chrono::system_clock::time_point()>;

// The group key of one aggregation result (its "_id").
struct ReqRes {
  int32_t BidderID = 0;
  std::string Zone_id;
  int32_t Banner_type = 0;
  std::string Ua;
  int32_t Device_type = 0;
  std::string Country;
  std::string Ip;
  std::string Os;
  std::string Make;
  std::string Model;
  std::string Language;
  std::string Domain;
  std::string Gender;
  int64_t Yob = 0;
  std::string Page;
  std::string Ref;
  std::string Currency;

  static constexpr auto json_fields() {
    using json::field;
    using R = ReqRes;
    return json::fields(field<&R::BidderID>("bidderid"), field<&R::Zone_id>("zone_id"),
                        field<&R::Banner_type>("banner_type"), field<&R::Ua>("ua"),
                        field<&R::Device_type>("device_type"), field<&R::Country>("country"),
                        field<&R::Ip>("ip"), field<&R::Os>("os"), field<&R::Make>("make"),
                        field<&R::Model>("model"), field<&R::Language>("language"),
                        field<&R::Domain>("domain"), field<&R::Gender>("gender"),
                        field<&R::Yob>("yob"), field<&R::Page>("page"), field<&R::Ref>("ref"),
                        field<&R::Currency>("currency"));
  }
};

// One request group.
struct ReqMigration {
  ReqRes Request;
  int64_t Request_count = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = ReqMigration;
    return json::fields(field<&R::Request>("_id"), field<&R::Request_count>("request_count"));
  }
};

// One response group (only Response_count) or one win group (every count but that one).
struct ResMigration {
  ReqRes Response;
  int64_t Response_count = 0;
  int64_t Winnotice_count = 0;
  int64_t TestWinnotice_count = 0;
  double Adminshare_count = 0;
  double Price_count = 0;
  int64_t Click_count = 0;
  int64_t Impression_count = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = ResMigration;
    return json::fields(field<&R::Response>("_id"), field<&R::Response_count>("response_count"),
                        field<&R::Winnotice_count>("winnotice_count"),
                        field<&R::TestWinnotice_count>("testwinnotice_count"),
                        field<&R::Adminshare_count>("adminshare_count"),
                        field<&R::Price_count>("price_count"), field<&R::Click_count>("clickcount"),
                        field<&R::Impression_count>("impressioncount"));
  }
};

// One quarter-hour of bucket rows.
struct BucketWindow {
  std::time_t start = 0;    // the quarter's local calendar fields taken as UTC
  std::tm bucket{};         // those fields
  int quarter = 0;          // the quarter's minute: 0, 15, 30 or 45
  std::string tableSuffix;  // "2021228230": the quarter's own suffix
  // The suffixes of the event collections that hold the quarter's events: collections follow
  // the quarter-hour rule (minute 15 gives 0, 16 to 30 give 15, ...), so the quarter from
  // 9:15 has its first minute in collection 0 and the rest in collection 15.
  std::vector<std::string> collectionSuffixes;
  std::string dataHour;  // "2021-2-28 23:0:00": the rows' data_hour, unpadded
  std::string from;      // "2021-02-28 23:00:00": the first date-time of the quarter's events
  std::string to;        // "2021-02-28 23:15:00": the first date-time after them
};

// The quarters a run at `runLocal` is due to have finished, oldest first: the quarter an hour
// before the run (by its real minute) and those before it within the catch-up hours.
std::vector<std::time_t> dueQuarters(const std::tm& runLocal);

BucketWindow quarterWindow(std::time_t quarter);

// The win rows' INSERT as standard output shows it: each row's values in place of its
// placeholder group (texts in single quotes, the two sums with six decimals).
std::string winStatementText(const std::vector<ResMigration>& groups, const BucketWindow& w,
                             const JobClock& now);

// The scheduled job: one run on the process's wall clock.
void processSspMongoCron();

// One run whose clock readings (the window, the log lines, date_created) come from `now`.
void runSspMongoCron(const JobClock& now);

}  // namespace sspmain
