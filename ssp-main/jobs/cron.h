#pragma once

#include "ssp-main/jobs/scheduler.h"

// The job schedule of the reporting side.

namespace sspmain {

// Registers the jobs on `schedule`, in the schedule's order.
void RegisterJobs(Scheduler& schedule);

// Registers the jobs on the process-wide scheduler, starts its ticking and then waits for good:
// the service's stop ends the schedule (Scheduler::Stop), not this thread. The main routine runs
// it on a thread of its own.
[[noreturn]] void executeCronJob();

}  // namespace sspmain
