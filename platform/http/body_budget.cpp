/*
 * Shares one atomic byte count among the request bodies of a server; each body grows its part
 * through Take and returns it once through Give. Take refuses rather than waits.
 */
#include "platform/http/body_budget.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

namespace http {

void BodyBudget::SetLimit(std::uint64_t limit) { limit_ = limit; }

void BodyBudget::SetMultiple(std::uint64_t multiple) {
  multiple_ = std::max<std::uint64_t>(1, multiple);
}

bool BodyBudget::Take(std::uint64_t bytes, std::uint64_t total) {
  if (limit_ == 0) {
    return true;
  }
  const std::uint64_t ceiling = Ceiling(limit_, total);
  // Checking against ceiling / multiple_ first keeps bytes * multiple_ from overflowing. With
  // limit 256 MiB and multiple 2, a 1 MiB large body has a ceiling of 192 MiB and is refused once
  // more than 190 MiB are in use.
  if (bytes > ceiling / multiple_) {
    return false;
  }
  const std::uint64_t charge = bytes * multiple_;
  std::uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    // Written as a subtraction so the sum cannot wrap; charge <= ceiling holds by the check above.
    if (used > ceiling - charge) {
      return false;
    }
  } while (!used_.compare_exchange_weak(used, used + charge, std::memory_order_relaxed));
  return true;
}

void BodyBudget::Give(std::uint64_t total) {
  if (limit_ == 0 || total == 0) {
    return;
  }
  const std::uint64_t charge = total * multiple_;
  // fetch_sub returning exactly the charge means the count has dropped to zero.
  const bool now_idle = used_.fetch_sub(charge, std::memory_order_relaxed) == charge;
  if (!IsLarge(limit_, total)) {
    return;  // small blocks are reused by the allocator as they are
  }
  // Large blocks freed one after another leave holes in the allocator's heaps that it keeps
  // mapped; trimming hands those pages back.
  const std::uint64_t given_back =
      large_given_back_.fetch_add(charge, std::memory_order_relaxed) + charge;
  // exchange(0) lets only one of several concurrent Give calls trim for the same amount given
  // back.
  if ((given_back >= limit_ / 8 || now_idle) &&
      large_given_back_.exchange(0, std::memory_order_relaxed) > 0) {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
  }
}

// The moved-from reservation is left with no budget and nothing held, so its destructor gives
// nothing back.
BodyReservation::BodyReservation(BodyReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}

BodyReservation& BodyReservation::operator=(BodyReservation&& other) noexcept {
  if (this != &other) {
    Release();
    budget_ = std::exchange(other.budget_, nullptr);
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

// Only the difference is taken, sized against the whole total; with no budget it just records
// total.
bool BodyReservation::GrowTo(std::uint64_t total) {
  if (total <= held_) {
    return true;
  }
  if (budget_ != nullptr && !budget_->Take(total - held_, total)) {
    return false;
  }
  held_ = total;
  return true;
}

bool BodyReservation::GrowToCharge(std::uint64_t charge) {
  return budget_ == nullptr || GrowTo(budget_->BodyBytesFor(charge));
}

// held_ is zeroed so a later Release or the destructor gives back nothing twice.
void BodyReservation::Release() {
  if (budget_ != nullptr) {
    budget_->Give(held_);
  }
  held_ = 0;
}

}  // namespace http
