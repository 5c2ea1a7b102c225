#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace http {

// The bytes that the request bodies of one server hold together while they are received and
// handled: many slow bodies cannot take the memory one connection at a time. A large body is
// taken only while all bodies then hold at most three quarters of it; the last quarter is kept
// for small ones (at most 1/4096 of the budget, 64 KiB at 256 MiB), so that ordinary requests
// are still read meanwhile. Once large bodies gave back an eighth of the budget, or no body
// holds any of it, the allocator is asked to return its free memory to the system, so that a
// burst does not leave the process large. Each body byte may be charged several bytes, so that
// the budget also covers what handling the body builds from it until the handler returns.
class BodyBudget {
 public:
  // 0: no budget. Set before the first body.
  void SetLimit(std::uint64_t limit);
  // Bytes of the budget one body byte holds (1 unless set; 0 counts as 1). Set before the first
  // body.
  void SetMultiple(std::uint64_t multiple);

  // Takes `bytes` more body bytes, charged at the multiple, for a body that then holds `total`;
  // false when there is no room.
  bool Take(std::uint64_t bytes, std::uint64_t total);
  // Gives back what a body of `total` bytes held in all.
  void Give(std::uint64_t total);
  std::uint64_t InUse() const { return used_.load(std::memory_order_relaxed); }
  // The body bytes that hold at least `charge` bytes of the budget at its multiple.
  std::uint64_t BodyBytesFor(std::uint64_t charge) const {
    return charge / multiple_ + (charge % multiple_ != 0 ? 1 : 0);
  }

  // Whether a body of `total` bytes charged at `multiple` fits under a budget of `limit` when
  // it is the only one: false means it would be refused every time.
  static bool CanEverTake(std::uint64_t limit, std::uint64_t multiple, std::uint64_t total) {
    return limit == 0 || total <= Ceiling(limit, total) / std::max<std::uint64_t>(1, multiple);
  }

 private:
  static bool IsLarge(std::uint64_t limit, std::uint64_t total) { return total > limit / 4096; }
  // What all bodies may hold together once a body holds `total`.
  static std::uint64_t Ceiling(std::uint64_t limit, std::uint64_t total) {
    return IsLarge(limit, total) ? limit - limit / 4 : limit;
  }

  std::uint64_t limit_ = 0;
  std::uint64_t multiple_ = 1;
  std::atomic<std::uint64_t> used_{0};
  std::atomic<std::uint64_t> large_given_back_{0};
};

// What one body holds of a budget, given back when it is destroyed or released. Moves with the
// body it accounts for.
class BodyReservation {
 public:
  BodyReservation() = default;
  explicit BodyReservation(BodyBudget* budget) : budget_(budget) {}
  BodyReservation(BodyReservation&& other) noexcept;
  BodyReservation& operator=(BodyReservation&& other) noexcept;
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  ~BodyReservation() { Release(); }

  // Holds `total` bytes in all (it never shrinks); false when the budget has no room for them.
  bool GrowTo(std::uint64_t total);
  // Holds at least `charge` bytes of the budget in all, for what handling the body builds
  // beyond what its bytes hold at the multiple; false when the budget has no room for them.
  bool GrowToCharge(std::uint64_t charge);
  void Release();
  std::uint64_t held() const { return held_; }

 private:
  BodyBudget* budget_ = nullptr;
  std::uint64_t held_ = 0;
};

}  // namespace http
