#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/clock/wall_clock.h"
#include "ssp-main/jobs/job_time.h"
#include "ssp/db/transaction.h"

// The record of finished report periods (quarter-hours, hours), kept in MySQL next to the rows
// the jobs write (table wz_ssp_job_periods), and the run that every period job shares: find the
// periods that are due and not recorded, and do each one's work under its record. A period's
// rows and its record are committed in one transaction: a recorded period holds every row its
// work chose to write (a job may leave out a row the database refused, as the hourly roll-up
// does, logging it), and a period whose work failed leaves no row and no record. Two runs (of
// one process or of several) that reach for the same period are kept apart by its record's
// key: the second waits for the first and then finds it done, or gives up while the first works.
//
// Periods are named by their start's local calendar fields counted as UTC (wallclock::LocalAsUtc),
// so that stepping from one to the next is a plain calendar step.

namespace sspmain {

inline constexpr char kPeriodTable[] = "wz_ssp_job_periods";

// A job that works period by period.
struct PeriodJob {
  const char* name = "";       // its key in the record: the scheduled job's name
  std::time_t length = 0;      // seconds; periods start at multiples of it
  std::time_t ripe_after = 0;  // a period is due this long after its start
  // Whether the periods before the newest one due, within job_catch_up_hours, are due as well.
  bool catch_up = false;
};

// The periods of `job` due at `runLocal`, oldest first: the newest period ripe by then and,
// when the job catches up, those before it within job_catch_up_hours.
std::vector<std::time_t> DuePeriods(const PeriodJob& job, const std::tm& runLocal);

enum class PeriodOutcome {
  Finished,     // `work` ran and was committed with the record
  AlreadyDone,  // recorded by another run, or `has_rows` found rows: recorded now, nothing run
  Busy,         // another run holds the period
  Failed,       // a statement or `work` failed: nothing of it stays, the period is left open
  Unreachable,  // no connection to the database: nothing was tried
};

struct PeriodWork {
  // Whether the period has rows without a record (written by a run that kept none); such a
  // period is recorded and not written again.
  std::function<std::variant<bool, std::string>(db::Transaction&)> has_rows;
  // Writes the period's rows; the error text when it failed.
  std::function<std::optional<std::string>(db::Transaction&)> write;
};

// Whether `table` holds a row whose `column` is `value`, or the error text: a job's has_rows.
// `table` and `column` are the job's own names, never outside input.
std::variant<bool, std::string> HasRows(db::Transaction& tx, std::string_view table,
                                        std::string_view column, const std::string& value);

// Runs `work` for one period of `job` in one transaction with the period's record, which says
// it was finished at `now`. Failures are logged to the service log.
PeriodOutcome RunPeriodOnce(const std::string& job, std::time_t period, const PeriodWork& work,
                            const wallclock::Clock& now);

// Readies one due period that the record does not hold: its work, or none when the job cannot
// work in this run (a connection it needs failed; it has logged why).
using PeriodOpener = std::function<std::optional<PeriodWork>(std::time_t period)>;

// What one run of a period job came to.
struct DueRun {
  // The record could not be read or written, or a period could not be readied: the periods
  // not reached wait for the next run.
  bool stopped = false;
  bool failed = false;  // the work of some period failed; it stays open
};

// One run of `job` at `now`: each due period that the record does not hold, oldest first, is
// readied by `open` and run once. Faults thrown by `open` or the work pass to the caller, the
// period they hit left open.
DueRun RunDuePeriods(const PeriodJob& job, const wallclock::Clock& now, const PeriodOpener& open);

}  // namespace sspmain
