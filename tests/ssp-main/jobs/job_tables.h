#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ssp-main/jobs/job_ledger.h"
#include "ssp/db/db.h"
#include "tests/ssp/mongoClient/local_time.h"

// What the jobs' tests share: a standing clock, a local zone of the test's choosing and the
// MySQL rows read back as texts.

namespace testsupport {

// A clock standing still at a local wall-clock time of the zone in force.
inline wallclock::Clock LocalClock(int year, int month, int day, int hour, int minute,
                                    int second) {
  const auto at = mongoClient::LocalAt(year, month, day, hour, minute, second);
  return [at] { return at; };
}

// Puts the process in the zone `tz` (a POSIX TZ text) for the life of this object.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    if (const char* old = getenv("TZ")) {
      saved_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;
  ~ZoneScope() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

inline std::string CellText(const db::Cell& cell) {
  if (std::holds_alternative<std::monostate>(cell)) {
    return "NULL";
  }
  if (const auto* i = std::get_if<int64_t>(&cell)) {
    return std::to_string(*i);
  }
  if (const auto* u = std::get_if<uint64_t>(&cell)) {
    return std::to_string(*u);
  }
  if (const auto* d = std::get_if<double>(&cell)) {
    return std::to_string(*d);
  }
  return std::get<std::string>(cell);
}

using TextRow = std::vector<std::string>;

// Every row of a query, each value as its text ("NULL" for NULL).
inline std::vector<TextRow> SelectRows(const std::string& query,
                                       const std::vector<db::Value>& args = {}) {
  std::vector<TextRow> out;
  db::QueryResult r = db::DbQuery(query, args);
  EXPECT_FALSE(r.err) << r.err->message << "\n" << query;
  if (!r.rows) {
    return out;
  }
  while (r.rows->Next()) {
    TextRow row;
    for (const db::Cell& cell : *r.rows->Current()) {
      row.push_back(CellText(cell));
    }
    out.push_back(std::move(row));
  }
  r.rows->Close();
  return out;
}

inline void Execute(const std::string& statement, const std::vector<db::Value>& args = {}) {
  db::QueryResult r = db::DbQuery(statement, args);
  ASSERT_FALSE(r.err) << r.err->message << "\n" << statement;
  r.rows->Close();
}

// How often `needle` occurs in `text`.
inline size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

}  // namespace testsupport
