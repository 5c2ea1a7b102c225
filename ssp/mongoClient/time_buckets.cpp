/*
 * Turns wall-clock readings into calendar fields, writes them as the period suffixes and date-time
 * texts that savers and jobs share, and reads the padded date-time text back. Suffixes join the
 * fields unpadded, with a minute part from GetMin for five-minute periods or GetMinGoal for
 * quarter hours. Now and SetClock go through the process's wallclock, so a test clock changes
 * every text built from LocalTime(Now()).
 */
#include "ssp/mongoClient/time_buckets.h"

#include <utility>

#include "platform/clock/local_time.h"
#include "platform/text/ascii.h"

namespace mongoClient {

namespace {

// tm_year counts from 1900, so 126 gives "2026".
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
  // For k = 23 the remainder 3 gives 20; k = 25 has remainder 0 and gives 0; a negative k has a
  // remainder of 0 or below, so it also gives 0.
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

// With March 7, 2026, 9 o'clock and minute part 15: "2026", "3", "7", "9", "15" give "202637915".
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

std::optional<std::tm> ReadDateTimeText(std::string_view text) {
  constexpr std::string_view kForm = "0000-00-00 00:00:00";
  if (text.size() != kForm.size()) {
    return std::nullopt;
  }
  // The shape is checked before any number is read. Where kForm has '0' a digit is needed, and
  // every other place must hold the same separator, so the lambda below only ever sees digits.
  for (size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = ascii::IsDigit(text[i]);
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) {
      return std::nullopt;
    }
  }
  const auto number = [text](size_t at, size_t digits) {
    int n = 0;
    for (size_t i = at; i < at + digits; ++i) {
      n = n * 10 + (text[i] - '0');
    }
    return n;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  const int day = number(8, 2);
  // By the Gregorian rule 2024 and 2000 are leap years but 2100 is not, so "2100-02-29 00:00:00"
  // is rejected.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1 ||
      day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = number(11, 2);
  fields.tm_min = number(14, 2);
  fields.tm_sec = number(17, 2);
  // The time fields are checked only after the date: "2026-03-07 24:00:00" fails here, and so does
  // a second of 60.
  if (fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_sec > 59) {
    return std::nullopt;
  }
  return fields;
}

std::string MinuteText(const std::tm& fields) { return PaddedDayAndMinute(fields) + ":00"; }

std::string UnpaddedText(const std::tm& fields, int minute_part) {
  // The minutes are unpadded too: minute part 5 gives "2021-2-28 23:5:00".
  return UnpaddedDayAndHour(fields) + ":" + std::to_string(minute_part) + ":00";
}

std::string UnpaddedHourText(const std::tm& fields) {
  return UnpaddedDayAndHour(fields) + ":00:00";
}

}  // namespace mongoClient
