#pragma once

#include <exception>
#include <source_location>
#include <utility>

#include "ssp/logger/logger.h"

namespace mongoClient {

// The recovery handler's line: "Error occured : ", the fault, " Recovered from panic", logged
// with the location of the operation that ran under the handler.
inline void LogRecovered(const char* fault, const std::source_location& where) noexcept {
  try {
    logger::Log.Println(linelog::Operand("Error occured : ", where), fault,
                        " Recovered from panic");
  } catch (...) {
    // Nothing is left to report with when the line itself cannot be built.
  }
}

// Runs `body` under the event store's recovery handler: an exception stops it, is logged as one
// line and gives `fallback`, so no fault leaves the event store.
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
void Recover(F&& body, const std::source_location& where = std::source_location::current()) {
  try {
    std::forward<F>(body)();
  } catch (const std::exception& e) {
    LogRecovered(e.what(), where);
  } catch (...) {
    LogRecovered("unknown exception", where);
  }
}

}  // namespace mongoClient
