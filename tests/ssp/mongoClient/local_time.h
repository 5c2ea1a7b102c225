#pragma once

#include <ctime>

#include "ssp/mongoClient/time_buckets.h"
#include "tests/support/calendar.h"

namespace mongoClient {

// The instant that shows as this local wall-clock time.
inline TimePoint LocalAt(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = testsupport::CalendarFields(year, month, day, hour, minute, second);
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

}  // namespace mongoClient
