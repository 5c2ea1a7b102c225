#pragma once

#include "platform/http/server.h"

// The orderly stop of the process on SIGTERM or SIGINT.

namespace sspmain {

// Keeps SIGTERM and SIGINT from every thread, so that only WaitForStopSignal takes them. Call
// before the first thread starts: threads inherit the mask.
void HoldStopSignals();

// Waits for SIGTERM or SIGINT; returns its number.
int WaitForStopSignal();

// Stops after `signal`: no new connections and no new job runs; the requests in flight are
// answered and the job runs already going end, within the stop bound; the work left queued on
// the background executor (win records, VAST documents to store) runs within the bound again;
// the idle Redis connections are closed. A second signal meanwhile ends the process at once with
// status 1. Each step is logged. Returns the exit status, 0.
int StopService(http::Server& server, int signal);

}  // namespace sspmain
