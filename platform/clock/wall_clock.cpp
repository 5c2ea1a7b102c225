#include "platform/clock/wall_clock.h"

#include <memory>
#include <utility>

namespace wallclock {

namespace {

std::mutex source_mu;
std::shared_ptr<const Source> injected;  // null: the system clock

}  // namespace

TimePoint Now() {
  std::shared_ptr<const Source> source;
  {
    std::lock_guard lock(source_mu);
    source = injected;
  }
  return source ? (*source)() : std::chrono::system_clock::now();
}

void Set(Source source) {
  std::lock_guard lock(source_mu);
  injected = source ? std::make_shared<const Source>(std::move(source)) : nullptr;
}

TimePoint Manual::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void Manual::Jump(TimePoint to) {
  std::lock_guard lock(mu_);
  now_ = to;
}

}  // namespace wallclock
