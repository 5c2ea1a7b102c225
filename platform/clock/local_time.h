#pragma once

#include <ctime>

namespace wallclock {

// The local calendar time of `secs`, as localtime_r gives it. localtime_r takes a process-wide
// lock on every call; the last second asked for on each thread is kept instead, which is exact
// because the local offset only ever changes on a whole second.
std::tm LocalTimeOf(std::time_t secs);

}  // namespace wallclock
