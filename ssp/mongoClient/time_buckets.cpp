#include "ssp/mongoClient/time_buckets.h"

#include <utility>

#include "platform/clock/local_time.h"

namespace mongoClient {

namespace {

std::string Year(const std::tm& fields) { return std::to_string(fields.tm_year + 1900); }

// "2021-2-28 23".
std::string UnpaddedDayAndHour(const std::tm& fields) {
  return Year(fields) + "-" + std::to_string(fields.tm_mon + 1) + "-" +
         std::to_string(fields.tm_mday) + " " + std::to_string(fields.tm_hour);
}

// "2021-02-28 23:15".
std::string PaddedDayAndMinute(const std::tm& fields) {
  return Year(fields) + "-" + AddZeros(fields.tm_mon + 1) + "-" + AddZeros(fields.tm_mday) + " " +
         AddZeros(fields.tm_hour) + ":" + AddZeros(fields.tm_min);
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

std::string AddZeros(int64_t count) {
  std::string result = std::to_string(count);
  if (result.size() == 1) {
    result.insert(result.begin(), '0');
  }
  return result;
}

std::string Suffix(const std::tm& fields, int minute_part) {
  return Year(fields) + std::to_string(fields.tm_mon + 1) + std::to_string(fields.tm_mday) +
         std::to_string(fields.tm_hour) + std::to_string(minute_part);
}

std::string FiveMinuteSuffix(const std::tm& local) { return Suffix(local, GetMin(local.tm_min)); }

std::string QuarterHourSuffix(const std::tm& local) {
  return Suffix(local, GetMinGoal(local.tm_min));
}

std::string HourSuffix(const std::tm& local) { return Suffix(local, 0); }

std::string DateTimeText(const std::tm& fields) {
  return PaddedDayAndMinute(fields) + ":" + AddZeros(fields.tm_sec);
}

std::string MinuteText(const std::tm& fields) { return PaddedDayAndMinute(fields) + ":00"; }

std::string UnpaddedText(const std::tm& fields, int minute_part) {
  return UnpaddedDayAndHour(fields) + ":" + std::to_string(minute_part) + ":00";
}

std::string UnpaddedHourText(const std::tm& fields) {
  return UnpaddedDayAndHour(fields) + ":00:00";
}

}  // namespace mongoClient
