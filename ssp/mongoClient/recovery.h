#pragma once

#include <exception>
#include <source_location>
#include <utility>

#include "ssp/logger/logger.h"

namespace mongoClient {

// The two labels around a fault's text in the recovery handler's line. The logger joins its
// operands with one space, so the usual labels leave two spaces on each side of the fault.
struct FaultLabels {
  const char* before;
  const char* after;
};
inline constexpr FaultLabels kFaultLabels{"Error occured : ", " Recovered from panic"};
// The fifteen-minute job's labels lack their outer spaces: one space on each side.
inline constexpr FaultLabels kTightFaultLabels{"Error occured :", "Recovered from panic"};

// The recovery handler's line, logged with the location of the operation that ran under the
// handler.
inline void LogRecovered(const char* fault, const std::source_location& where,
                         const FaultLabels& labels = kFaultLabels) noexcept {
  try {
    logger::Log.Println(linelog::Operand(labels.before, where), logger::Shown(fault),
                        labels.after);
  } catch (...) {
    // Nothing is left to report with when the line itself cannot be built.
  }
}

// Runs `body` under the recovery handler of the event store and the report jobs: an exception
// stops it, is logged as one line and gives `fallback`, so no fault leaves the caller.
template <class R, class F>
R RecoverOr(R fallback, F&& body,
            const std::source_location& where = std::source_location::current()) {
  try {
    return std::forward<F>(body)();
  } catch (const std::exception& e) {
    LogRecovered(e.what(), where);
  } catch (...) {
    LogRecovered("unknown exception", where);
  }
  return fallback;
}

template <class F>
void Recover(F&& body, const FaultLabels& labels = kFaultLabels,
             const std::source_location& where = std::source_location::current()) {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    LogRecovered(e.what(), where, labels);
  } catch (...) {
    LogRecovered("unknown exception", where, labels);
  }
}

}  // namespace mongoClient
