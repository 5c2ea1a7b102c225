#include "ssp/ad/auction_charge.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/http/body_budget.h"

namespace {

constexpr std::uint64_t kBudget = 1 << 20;
constexpr std::uint64_t kMultiple = 4;

// The charge starts at what the door reserved and grows only by what the budget takes; a take
// the budget refuses charges nothing, and without a reservation every take is charged.
TEST(AuctionCharge, GrowsOnlyByWhatTheBudgetTakes) {
  struct Take {
    std::uint64_t bytes;
    bool taken;
  };
  struct Case {
    const char* name;
    std::optional<std::uint64_t> door_charge;  // none: no reservation (outside a server)
    std::uint64_t held_by_others;              // budget bytes other bodies hold
    std::vector<Take> takes;
    std::uint64_t total;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::vector<Case> cases = {
      {"small takes", 4096, 0, {{1000, true}, {0, true}, {24, true}}, 4096 + 1024},
      {"past three quarters of the budget", 4096, 0, {{kBudget, false}, {100, true}}, 4196},
      {"up to three quarters of the budget",
       4096,
       0,
       {{kBudget / 4 * 3 - 4096, true}},
       kBudget / 4 * 3},
      {"what other bodies hold counts",
       4096,
       kBudget / 2,
       {{kBudget / 4 + 4, false}, {4, true}},
       4100},
      {"a take that would overflow", 4096, 0, {{max, false}, {max - 4000, false}}, 4096},
      {"no reservation takes all",
       std::nullopt,
       0,
       {{kBudget * 8, true}, {4, true}},
       kBudget * 8 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::BodyBudget budget;
    budget.SetLimit(kBudget);
    budget.SetMultiple(kMultiple);
    http::BodyReservation others(&budget);
    ASSERT_TRUE(others.GrowToCharge(c.held_by_others));
    http::BodyReservation held(&budget);
    std::optional<ad::AuctionCharge> charge;
    if (c.door_charge) {
      ASSERT_TRUE(held.GrowToCharge(*c.door_charge));
      charge.emplace(&held, kMultiple);
    } else {
      charge.emplace(nullptr, kMultiple);
    }
    for (const Take& t : c.takes) {
      EXPECT_EQ(charge->Take(t.bytes), t.taken) << t.bytes;
    }
    EXPECT_EQ(charge->total(), c.total);
    if (c.door_charge) {
      EXPECT_EQ(held.held() * kMultiple, c.total) << "the reservation holds the whole charge";
    }
  }
}

// Reading holds what the largest answer's reading took, not the sum of all of them.
TEST(AuctionCharge, ReadingHoldsTheLargestNotTheSum) {
  ad::AuctionCharge charge(nullptr, 1);
  EXPECT_TRUE(charge.TakeForReading(1000));
  EXPECT_TRUE(charge.Take(10));
  EXPECT_TRUE(charge.TakeForReading(400));
  EXPECT_EQ(charge.total(), 1010u);
  EXPECT_TRUE(charge.TakeForReading(3000));
  EXPECT_EQ(charge.total(), 3010u);
}

}  // namespace
