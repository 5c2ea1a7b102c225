#include "platform/clock/local_time.h"

namespace wallclock {

std::tm LocalTimeOf(std::time_t secs) {
  struct Last {
    bool filled = false;
    std::time_t secs = 0;
    std::tm local{};
  };
  thread_local Last last;
  if (!last.filled || last.secs != secs) {
    std::tm local{};
    localtime_r(&secs, &local);
    last = Last{true, secs, local};
  }
  return last.local;
}

}  // namespace wallclock
