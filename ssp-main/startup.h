#pragma once

namespace sspmain {

// The whole life of the process: start-up in its fixed order, HTTP until SIGTERM or SIGINT, then
// the orderly stop (stop.h). Returns 2 when start-up fails; otherwise ends the process itself,
// with status 0 after a stop and 2 when the listener fails.
int Run(int argc, char** argv);

}  // namespace sspmain
