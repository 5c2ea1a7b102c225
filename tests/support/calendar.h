#pragma once

#include <ctime>

namespace testsupport {

// Calendar fields as a test writes them (a four-digit year, months from 1), nothing else set.
inline std::tm CalendarFields(int year, int month, int day, int hour, int minute, int second = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

}  // namespace testsupport
