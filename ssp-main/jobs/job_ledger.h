#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "ssp/db/transaction.h"

// The record of finished report periods (quarter-hours, hours), kept in MySQL next to the rows
// the jobs write (table wz_ssp_job_periods). A period's rows and its record are committed in one
// transaction, so a period is either finished and recorded or has left nothing behind; two runs
// (of one process or of several) that reach for the same period are kept apart by its record's
// key: the second waits for the first and then finds it done, or gives up while the first works.
//
// Periods are named by their start's local calendar fields counted as UTC (wallclock::LocalAsUtc),
// so that stepping from one to the next is a plain calendar step.

namespace sspmain {

inline constexpr char kPeriodTable[] = "wz_ssp_job_periods";

// "2021-03-01 09:15:00".
std::string PeriodText(std::time_t period);

// The periods of `job` from `first` to `last` (both included) that are recorded as finished, or
// the error text.
std::variant<std::set<std::time_t>, std::string> FinishedPeriods(const std::string& job,
                                                                 std::time_t first,
                                                                 std::time_t last);

enum class PeriodOutcome {
  Finished,     // `work` ran and was committed with the record
  AlreadyDone,  // recorded by another run, or `has_rows` found rows: recorded now, nothing run
  Busy,         // another run holds the period
  Failed,       // a statement or `work` failed: nothing of it stays, the period is left open
  Unreachable,  // no connection to the database: nothing was tried
};

struct PeriodWork {
  // Whether the period already has rows written before periods were recorded.
  std::function<std::variant<bool, std::string>(db::Transaction&)> has_rows;
  // Writes the period's rows; the error text when it failed.
  std::function<std::optional<std::string>(db::Transaction&)> write;
};

// Runs `work` for one period of `job` in one transaction with the period's record. Failures
// are logged to the service log.
PeriodOutcome RunPeriodOnce(const std::string& job, std::time_t period, const PeriodWork& work);

// Reads the database cell `cell` as a text ("" for NULL).
std::string CellText(const db::Cell& cell);

}  // namespace sspmain
