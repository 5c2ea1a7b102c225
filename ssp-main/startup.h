#pragma once

namespace sspmain {

// The whole life of the process: start-up in its fixed order, then HTTP until killed.
// Returns the exit status (2 when start-up or the listener fails).
int Run(int argc, char** argv);

}  // namespace sspmain
