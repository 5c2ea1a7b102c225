#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

// Time-bucket texts that name the Redis event lists and the MongoDB collections, and the stored
// date-time text. All of them use local time, unpadded except the date-time text.

namespace mongoClient {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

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

// Year, month, day, hour and minute part written one after another, nothing padded.
std::string FiveMinuteSuffix(const std::tm& local);
std::string QuarterHourSuffix(const std::tm& local);
std::string HourSuffix(const std::tm& local);  // minute part "0"

// "2026-03-07 09:07:42".
std::string DateTimeText(const std::tm& local);

}  // namespace mongoClient
