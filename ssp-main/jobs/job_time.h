#pragma once

#include <ctime>
#include <string>

#include "platform/clock/wall_clock.h"
#include "ssp/mongoClient/time_buckets.h"

// The jobs' minute parts and time texts, all written by the event store's time buckets
// (ssp/mongoClient/time_buckets.h), so that a job's names are the names the savers write.

namespace sspmain {

// Five-minute minute part: k less its remainder by 5, or 0 when that remainder is 0.
int GetMinalt(int k);

// Quarter-hour minute part: 0 for 0-15, 15 for 16-30, 30 for 31-45, 45 for 46-59, else 0.
int GetMin(int k);

// 7 gives "07", 12 gives "12", -3 gives "-3".
using mongoClient::AddZeros;

// The local time of `now` for the jobs' opening and closing lines: "2021-05-02 14:37:42", and
// "2021-05-02 14:37:00" with the seconds always 00.
std::string LocalNowText(const wallclock::Clock& now);
std::string LocalMinuteText(const wallclock::Clock& now);

// A period's start as the report tables and the record of finished periods hold it:
// "2021-03-01 09:15:00" (its calendar fields are counted as UTC, wallclock::LocalAsUtc).
std::string PeriodText(std::time_t period);

// The clock's time as UTC date-time text, in the form of PeriodText: what the report rows and the
// record of finished periods hold as the moment they were written.
std::string UtcNowText(const wallclock::Clock& now);

}  // namespace sspmain
