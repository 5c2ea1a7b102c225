#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp-main/jobs/job_ledger.h"
#include "ssp-main/jobs/quarter_hour_groups.h"
#include "ssp-main/jobs/quarter_hour_window.h"
#include "ssp/db/transaction.h"

// The report bucket rows of one quarter-hour (table wz_zu_ssp_advanced_reports_bkt): one row per
// group, inserted with positional arguments; standard output shows each response row and the
// whole win statement.

namespace sspmain {

// The report bucket table: the rows this job writes and the hourly roll-up reads.
inline constexpr std::string_view kBucketTable = "wz_zu_ssp_advanced_reports_bkt";

// The groups of one quarter, one list per kind.
struct QuarterGroups {
  std::vector<ReqMigration> requests;
  std::vector<ResMigration> responses;
  std::vector<ResMigration> wins;
};

// Inserts the quarter's rows in `tx`, date_created read from `now`; the error text of the
// first kind whose rows were refused.
std::optional<std::string> InsertBucketRows(db::Transaction& tx, const QuarterGroups& groups,
                                            const BucketWindow& w, const wallclock::Clock& now);

}  // namespace sspmain
