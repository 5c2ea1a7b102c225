#pragma once

#include "ssp-main/jobs/scheduler.h"

// The job schedule of the reporting side and its five-minute copy.

namespace sspmain {

// Registers the jobs on `schedule`, in the schedule's order.
void RegisterJobs(Scheduler& schedule);

// Registers the jobs on the process-wide scheduler, starts its ticking and never returns.
// The main routine runs it on a thread of its own.
[[noreturn]] void executeCronJob();

// The five-minute copy: the request, response and win lists of the current five-minute suffix
// go into the event collections of the current quarter-hour, one move after the other.
void processRedisCron();

}  // namespace sspmain
