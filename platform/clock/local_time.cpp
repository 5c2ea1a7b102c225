/*
 * Converts between seconds and calendar fields: local time through a one-entry cache per thread in
 * front of localtime_r, and local fields read as UTC through timegm and back through gmtime_r.
 */
#include "platform/clock/local_time.h"

namespace wallclock {

std::tm LocalTimeOf(std::time_t secs) {
  struct Last {
    bool filled = false;
    std::time_t secs = 0;
    std::tm local{};
  };
  thread_local Last last;
  // A call for any other second refills the single entry, so alternating between two seconds calls
  // localtime_r every time.
  if (!last.filled || last.secs != secs) {
    std::tm local{};
    localtime_r(&secs, &local);
    last = Last{true, secs, local};
  }
  return last.local;
}

std::time_t LocalAsUtc(const std::tm& local) {
  std::tm fields{};
  fields.tm_year = local.tm_year;
  fields.tm_mon = local.tm_mon;
  fields.tm_mday = local.tm_mday;
  fields.tm_hour = local.tm_hour;
  fields.tm_min = local.tm_min;
  fields.tm_sec = local.tm_sec;
  return timegm(&fields);
}

std::tm UtcFieldsOf(std::time_t secs) {
  std::tm fields{};
  gmtime_r(&secs, &fields);
  return fields;
}

}  // namespace wallclock
