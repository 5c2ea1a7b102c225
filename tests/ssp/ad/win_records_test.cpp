#include "ssp/ad/win_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/body_budget.h"

namespace {

constexpr std::uint64_t kBudget = 1 << 20;
// Large requests (past 1/4096 of the budget) may use three quarters of it.
constexpr std::uint64_t kLargeCeiling = kBudget / 4 * 3;

// What an auction keeps for its win records and how it stores them: a request is kept while the
// kept ones fit the bound and the budget takes them, the requests of answers that won nothing are
// given up, a winner's request that was not kept is encoded again (once per answer), and the
// records are stored on the path a batch at a time once they and the kept requests pass the bound.
TEST(WinRecords, KeepDropAndFlushWithinTheBoundAndTheBudget) {
  struct Case {
    const char* name;
    std::uint64_t bound;
    std::uint64_t budget_left;          // of the large ceiling; 0: no reservation
    std::vector<size_t> sent;           // request bytes per answer, in answer order
    std::vector<size_t> wins;           // the answer of each win, in order
    std::vector<bool> kept;             // per answer, after keeping
    std::vector<size_t> encoded_again;  // DSP entries, in order
    std::vector<size_t> stored_now;     // records per batch stored on the path
    size_t last_batch;
  };
  constexpr std::uint64_t kMiB = 1 << 20;
  const std::vector<Case> cases = {
      {"all kept, one batch", 4000, 0, {1000, 1000, 1000}, {0, 2}, {true, true, true}, {}, {}, 2},
      {"no wins", 4000, 0, {1000}, {}, {true}, {}, {}, 0},
      {"past the bound: encoded again", 1500, 0, {1000, 1000}, {1}, {true, false}, {11}, {}, 1},
      {"past the bound: batches",
       2500,
       0,
       {1000, 1000, 1000},
       {0, 1, 2},
       {true, true, false},
       {12},
       {1, 1},
       1},
      {"losers give room", 3000, 0, {1000, 1000}, {1, 1}, {true, true}, {}, {}, 2},
      {"larger than the bound: alone", 500, 0, {1000}, {0, 0}, {false}, {10}, {1}, 1},
      {"refused by the budget: encoded again",
       kMiB,
       1500,
       {1000, 1000},
       {1},
       {true, false},
       {11},
       {},
       1},
      {"the budget bounds the batch",
       kMiB,
       4000,
       {1000, 1000},
       {0, 1, 1},
       {true, true},
       {},
       {2},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::BodyBudget budget;
    budget.SetLimit(kBudget);
    http::BodyReservation others(&budget);
    http::BodyReservation held(&budget);
    if (c.budget_left > 0) {
      ASSERT_TRUE(others.GrowTo(kLargeCeiling - c.budget_left));
    }
    ad::AuctionCharge charge(c.budget_left > 0 ? &held : nullptr, 1);
    ad::WinRecords records(c.bound, charge);

    std::vector<ad::Answered> answered;
    std::vector<bool> kept;
    for (size_t i = 0; i < c.sent.size(); ++i) {
      answered.push_back(ad::Answered{10 + i, {}, records.Keep(std::string(c.sent[i], 'r'))});
      kept.push_back(answered.back().sent.has_value());
    }
    EXPECT_EQ(kept, c.kept);

    std::vector<ad::WinEvent> wins;
    for (size_t answer : c.wins) {
      wins.push_back(ad::WinEvent{"resp", answer, 7, 0.001});
    }
    std::vector<size_t> encoded_again;
    std::vector<size_t> stored_now;
    mongoClient::EventBatch last = records.Store(
        answered, wins,
        [&](size_t entry) {
          encoded_again.push_back(entry);
          return std::string(c.sent[entry - 10], 'e');
        },
        [&](mongoClient::EventBatch& batch) { stored_now.push_back(batch.Size()); });
    EXPECT_EQ(encoded_again, c.encoded_again);
    EXPECT_EQ(stored_now, c.stored_now);
    EXPECT_EQ(last.Size(), c.last_batch);
    for (size_t i = 0; i < answered.size(); ++i) {
      bool won = false;
      for (size_t w : c.wins) {
        won = won || w == i;
      }
      EXPECT_TRUE(won || !answered[i].sent) << "answer " << i << " won nothing: given up";
    }
  }
}

}  // namespace
