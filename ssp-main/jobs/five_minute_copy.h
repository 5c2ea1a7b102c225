#pragma once

#include <ctime>
#include <string>

#include "platform/clock/wall_clock.h"

// The five-minute copy: the buffered event lists of Redis into the MongoDB event collections.

namespace sspmain {

inline constexpr char kFiveMinuteCopyJob[] = "processRedisCron";

// The request, response and win lists, the current five-minute bucket's and any earlier one's
// still holding entries, are drained into the event collections, one move after the other
// (ssp/mongoClient/event_moves.h). Safe to run at any moment and from several places: one copy
// runs at a time in a process, and a call that comes while one runs waits for it to end and
// returns without copying again; processes sharing Redis split the work by claims.
void processRedisCron();
// The same on the clock `now`.
void runRedisCron(const wallclock::Clock& now);

// The five-minute suffix of the lists that a copy at `local` drains first.
std::string CopiedListSuffix(const std::tm& local);

}  // namespace sspmain
