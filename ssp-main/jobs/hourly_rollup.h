#pragma once

#include <ctime>
#include <string>

#include "ssp-main/jobs/job_ledger.h"

// The hourly job: the report bucket rows of a window around the current hour, summed per group
// of report keys, become rows of the report table (wz_zu_ssp_advanced_reports) with the
// country's name, the browser and the device class added. Each run inserts the sums of its
// whole window, stamped with the window's start; one run per clock hour writes (the record of
// finished periods, job_ledger.h), whatever restarts or other processes do.

namespace sspmain {

// One roll-up per clock hour, and no catching up: each window holds the hours before it.
inline constexpr PeriodJob kHourlyRollupJob{
    .name = "processSspMysqlCron", .length = 60 * 60, .ripe_after = 0, .catch_up = false};

// The bucket rows a run sums: data_hour from `start` to `end`, both included, as
// "2021-05-01 18:00:00" texts. `start` also stamps every row the run writes (date_time).
struct RollupWindow {
  std::string start;  // the run's hour start less 20 hours
  std::string end;    // the run's hour start plus 2 hours 30 minutes
};

// The window of the run in the clock hour from `hour` (its local calendar fields taken as UTC).
RollupWindow rollupWindow(std::time_t hour);

// The roll-up statement for a window: 17 key columns and 8 sums, grouped by the keys.
std::string rollupQuery(const RollupWindow& window);

// The scheduled job: one run on the process's wall clock.
void processSspMysqlCron();

// One run whose clock readings (the window, the log lines, date_created) come from `now`.
void runSspMysqlCron(const wallclock::Clock& now);

}  // namespace sspmain
