#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/redisClient/error.h"

// A claim on the oldest entries of a list: a run takes them into a list of its own, each entry
// in one atomic move, so that no other run (of this process or another sharing the server) takes
// the same entries and every entry is at all times in the list or in a registered claim. Claims
// are registered in a sorted set (the registry) scored by the end of their lease, in whole
// seconds since the epoch; failed copies are counted in the hash "<registry>:attempts", field =
// claim key, so the count follows the claim to whichever run takes it over.
//
//                      Take, nothing to claim
//   event list ------------------------------------> kEmpty
//       |
//       | Take: registered first, then the oldest entries move in, one LMOVE each
//       v
//     kHeld <----------------------------------------------------+
//       |  the owner stores the entries                          |
//       |                                                        | TakeOverDue: leased again,
//       +-- GiveBack (an outage) ---------------------------+    | the same key, the entries
//       +-- CountFailedCopy, below the bound ---------------+--> kDue    in the same order
//       +-- the lease runs out (the owner died) ------------+
//       |
//       +-- CountFailedCopy, at the bound ---> kAtBound
//       |                                         |
//       |                                         | Finish(kept)
//       |                                         v
//       +-- Finish(kept) -------------------> kFinished <--- from any state: another run
//                                                            finished the claim first
//
// kHeld: the entries are this owner's to store until its lease ends; what it derives from
//   "claim key + position" stays the same for whoever takes the claim over.
// kDue: registered with its lease over; the next TakeOverDue leases it again. A registered claim
//   found empty there (its owner died before the first entry moved) is unregistered.
// kAtBound: its copies failed as often as the terms allow; the owner keeps its refused entries
//   aside with Finish.
// kFinished: the claim list, its count and its registration are gone; the kept entries went,
//   unchanged, to the head of the kept list in the same step. A Finish or CountFailedCopy that
//   finds the claim unregistered, or whose transaction's WATCH fires, finds it finished by
//   another run: nothing is kept twice.
// A step that fails leaves the state as it was: a claim still held waits out its lease.

namespace redisClient {

class RedisClient;

// Where claims are registered and how much one takes.
struct ClaimTerms {
  std::string registry;
  int64_t count = 1000;           // entries a claim takes at most (at least one)
  int64_t max_bytes = 1 << 20;    // bytes a claim takes at most; a larger first entry alone
  int64_t lease_seconds = 600;    // counted from each Take and TakeOverDue
  int64_t max_failed_copies = 5;  // CountFailedCopy gives the claim back below it
  int64_t due_looked_at = 100;    // due claims one TakeOverDue looks at, at most
};

class Claim {
 public:
  enum class State { kEmpty, kHeld, kDue, kAtBound, kFinished };

  // Moves the oldest entries of `list` into the new claim list `key`, up to the terms' count and
  // bytes, leased until `now` + the lease. No entries: kEmpty, nothing registered. Asked again
  // with a key that holds entries (its first answer was lost), it moves nothing more and answers
  // the entries that claim holds.
  static std::variant<Claim, Error> Take(RedisClient& redis, const ClaimTerms& terms,
                                         std::string_view list, std::string key, int64_t now);
  // The first claim of the registry whose lease ended before `now` and that still holds entries,
  // leased again from `now`; none when no claim is due. One claim per call, so a call holds no
  // more than one claim's entries.
  static std::variant<std::optional<Claim>, Error> TakeOverDue(RedisClient& redis,
                                                               const ClaimTerms& terms,
                                                               int64_t now);
  // A claim key that never repeats, also across processes and after Redis lost its data:
  // `prefix` and 128 random bits in hex.
  static std::string NewKey(std::string_view prefix);
  // The hash of failed copies beside `registry`: "<registry>:attempts".
  static std::string AttemptsKey(std::string_view registry);

  Claim(Claim&&) noexcept = default;
  Claim& operator=(Claim&&) noexcept = default;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  // Removes the claim with its count and registration, in one atomic step; first the entries at
  // `kept` (positions in the claim, ascending) go to the head of `kept_list`, one after another.
  // A claim finished twice keeps nothing twice.
  std::optional<Error> Finish(std::string_view kept_list = {},
                              const std::vector<size_t>& kept = {});
  // Ends the lease now, so that the next run takes the entries over.
  std::optional<Error> GiveBack();
  // Counts one more failed copy and, below the terms' bound, gives the claim back; at the bound
  // the claim stays held (kAtBound) for the owner to finish.
  std::optional<Error> CountFailedCopy();

  const std::string& key() const { return key_; }
  const std::vector<std::string>& entries() const { return entries_; }  // oldest first
  // Take: the list still held entries after the claim was made.
  bool more() const { return more_; }
  State state() const { return state_; }
  // The count of failed copies, as the last CountFailedCopy left it.
  int64_t failed_copies() const { return failed_copies_; }

 private:
  Claim(RedisClient& redis, const ClaimTerms& terms, std::string key)
      : redis_(&redis), terms_(terms), key_(std::move(key)) {}
  // The `held` entries of the claim list, read in slices.
  std::optional<Error> ReadEntries(int64_t held);
  // Moves entries from `list` in windows within the byte budget; what a window moved beyond it
  // goes back.
  std::optional<Error> MoveFrom(std::string_view list);

  RedisClient* redis_;
  ClaimTerms terms_;
  std::string key_;
  std::vector<std::string> entries_;
  bool more_ = false;
  State state_ = State::kEmpty;
  int64_t failed_copies_ = 0;
};

}  // namespace redisClient
