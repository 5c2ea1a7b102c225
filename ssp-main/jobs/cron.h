#pragma once

#include "ssp-main/jobs/scheduler.h"
#include "ssp/mongoClient/time_buckets.h"

// The job schedule of the reporting side and its five-minute copy.

namespace sspmain {

// Registers the jobs on `schedule`, in the schedule's order.
void RegisterJobs(Scheduler& schedule);

// Registers the jobs on the process-wide scheduler, starts its ticking and never returns.
// The main routine runs it on a thread of its own.
[[noreturn]] void executeCronJob();

// The event copy: the request, response and win lists, the current five-minute bucket's and any
// earlier one's still holding entries, are drained into the event collections, one move after
// the other (ssp/mongoClient/event_moves.h). Safe to run at any moment and from several places:
// one copy runs at a time in a process, and a call that comes while one runs waits for it to
// end and returns without copying again; processes sharing Redis split the work by claims.
void processRedisCron();
// The same on the clock `now`.
void runRedisCron(const mongoClient::Clock& now);

}  // namespace sspmain
