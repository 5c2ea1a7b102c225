#pragma once

#include <ctime>

namespace wallclock {

// The local calendar time of `secs`, as localtime_r gives it. localtime_r takes a process-wide
// lock on every call; the last second asked for on each thread is kept instead, which is exact
// because the local offset only ever changes on a whole second.
std::tm LocalTimeOf(std::time_t secs);

// Local calendar fields (year to second) counted as if they were UTC. The report jobs name their
// periods this way, so that stepping from one period to the next is a plain calendar step
// whatever the local zone does (no hour is skipped or repeated at a change of offset).
std::time_t LocalAsUtc(const std::tm& local);

// The calendar fields of `secs` counted as UTC: the inverse of LocalAsUtc.
std::tm UtcFieldsOf(std::time_t secs);

}  // namespace wallclock
