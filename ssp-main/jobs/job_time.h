#pragma once

#include <string>

#include "platform/clock/wall_clock.h"
#include "ssp/mongoClient/time_buckets.h"

// The jobs' minute parts and two-digit texts; the rules are the event store's
// (ssp/mongoClient/time_buckets.h), so a job's names are the names the savers write.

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

}  // namespace sspmain
