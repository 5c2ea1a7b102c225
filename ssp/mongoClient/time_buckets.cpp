#include "ssp/mongoClient/time_buckets.h"

#include <cstdio>
#include <utility>

#include "platform/clock/local_time.h"
#include "platform/clock/wall_clock.h"

namespace mongoClient {

namespace {

std::string Prefix(const std::tm& local) {
  return std::to_string(local.tm_year + 1900) + std::to_string(local.tm_mon + 1) +
         std::to_string(local.tm_mday) + std::to_string(local.tm_hour);
}

}  // namespace

TimePoint Now() { return wallclock::Now(); }

void SetClock(Clock clock) { wallclock::Set(std::move(clock)); }

std::tm LocalTime(TimePoint t) {
  return wallclock::LocalTimeOf(std::chrono::system_clock::to_time_t(t));
}

int GetMin(int k) {
  const int rem = k % 5;
  return rem > 0 ? k - rem : 0;
}

int GetMinGoal(int k) {
  if (k >= 0 && k <= 15) {
    return 0;
  }
  if (k >= 16 && k <= 30) {
    return 15;
  }
  if (k >= 31 && k <= 45) {
    return 30;
  }
  if (k >= 46 && k <= 59) {
    return 45;
  }
  return 0;
}

std::string FiveMinuteSuffix(const std::tm& local) {
  return Prefix(local) + std::to_string(GetMin(local.tm_min));
}

std::string QuarterHourSuffix(const std::tm& local) {
  return Prefix(local) + std::to_string(GetMinGoal(local.tm_min));
}

std::string HourSuffix(const std::tm& local) { return Prefix(local) + "0"; }

std::string DateTimeText(const std::tm& local) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

}  // namespace mongoClient
