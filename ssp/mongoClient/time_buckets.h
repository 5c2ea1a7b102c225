#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/wall_clock.h"

// Every name and text of a period, for the event savers, the event copy and the reporting jobs
// alike: the suffixes that name the Redis event lists and the MongoDB collections, the date-time
// texts stored with events and rows, and the texts of the jobs' log lines. This is the one place
// that writes calendar fields into a name, so that what a saver writes is what a job reads.

namespace mongoClient {

using wallclock::Clock;
using wallclock::TimePoint;

// The process's wall clock (platform/clock): the system clock unless a test put another in place.
TimePoint Now();
// Replaces the process's wall clock (an empty one restores the system clock).
void SetClock(Clock clock);

std::tm LocalTime(TimePoint t);

// Five-minute minute part: k less its remainder by 5, or 0 when that remainder is 0 (so every
// multiple of 5 gives 0, not itself).
int GetMin(int k);
// Quarter-hour minute part: 0 for 0-15, 15 for 16-30, 30 for 31-45, 45 for 46-59, else 0.
int GetMinGoal(int k);

// The decimal text of `count`, with a "0" in front when that text is one character long:
// 7 gives "07", 12 gives "12", -3 gives "-3".
std::string AddZeros(int64_t count);

// Year, month, day and hour of `fields`, then `minute_part`, written one after another with
// nothing padded: "2026379" and 5 give "20263795".
std::string Suffix(const std::tm& fields, int minute_part);
std::string FiveMinuteSuffix(const std::tm& local);   // minute part GetMin
std::string QuarterHourSuffix(const std::tm& local);  // minute part GetMinGoal
std::string HourSuffix(const std::tm& local);         // minute part "0"

// The event lists (each followed by a five-minute suffix) and the collections (each followed by a
// quarter-hour suffix; the VAST one by an hour suffix).
inline constexpr char kRequestList[] = "mongo_request";
inline constexpr char kResponseList[] = "mongo_response";
inline constexpr char kWinList[] = "mongo_win";
inline constexpr char kRequestCollection[] = "ssp_zurequest_";
inline constexpr char kResponseCollection[] = "ssp_zuresponse_";
inline constexpr char kWinCollection[] = "ssp_zuwinnotice_";
inline constexpr char kVastCollection[] = "ssp_zuvast_";

// "2026-03-07 09:07:42".
std::string DateTimeText(const std::tm& fields);
// The fields DateTimeText wrote: exactly its form (every digit in place, nothing after), the
// year from 1, the month and the day within the calendar, hour, minute and second within the
// day; nullopt otherwise. Only the fields year to second are set.
std::optional<std::tm> ReadDateTimeText(std::string_view text);
// "2026-03-07 09:07:00": the seconds always 00.
std::string MinuteText(const std::tm& fields);
// "2021-2-28 23:15:00": unpadded, `minute_part` as the minutes.
std::string UnpaddedText(const std::tm& fields, int minute_part);
// "2021-2-28 23:00:00": unpadded but for the minutes.
std::string UnpaddedHourText(const std::tm& fields);

}  // namespace mongoClient
