#pragma once

#include "ssp-main/jobs/job_ledger.h"
#include "ssp-main/jobs/quarter_hour_window.h"

// The fifteen-minute job: every quarter-hour of events, grouped by bidder and bid-request
// members, becomes report bucket rows in MySQL (wz_zu_ssp_advanced_reports_bkt) exactly once.
// A quarter is due an hour after it began; each run writes the due quarters that the record of
// finished periods (job_ledger.h) does not hold yet, so quarters missed by downtime or a failed
// run are caught up, and a quarter is never written twice.

namespace sspmain {

inline constexpr PeriodJob kQuarterHourJob{.name = "processSspMongoCron",
                                           .length = kQuarterSeconds,
                                           .ripe_after = 60 * 60,
                                           .catch_up = true};

// The scheduled job: one run on the process's wall clock.
void processSspMongoCron();

// One run whose clock readings (the due quarters, the log lines, date_created) come from `now`.
void runSspMongoCron(const wallclock::Clock& now);

}  // namespace sspmain
