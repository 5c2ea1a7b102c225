#include "platform/http/body_budget.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// 1 MiB: large bodies (above 256 bytes) may hold 768 KiB together, small ones the rest.
constexpr std::uint64_t kLimit = 1 << 20;

TEST(BodyBudget, LargeBodiesLeaveTheLastQuarterToSmallOnes) {
  http::BodyBudget budget;
  budget.SetLimit(kLimit);
  std::vector<http::BodyReservation> held;
  for (int i = 0; i < 3; ++i) {
    held.emplace_back(&budget);
    ASSERT_TRUE(held.back().GrowTo(256 << 10)) << i;
  }
  http::BodyReservation large(&budget);
  EXPECT_FALSE(large.GrowTo(257));
  EXPECT_EQ(large.held(), 0u);

  // Small bodies fill what is left, to the byte.
  for (int i = 0; i < 1024; ++i) {
    held.emplace_back(&budget);
    ASSERT_TRUE(held.back().GrowTo(256)) << i;
  }
  EXPECT_EQ(budget.InUse(), kLimit);
  http::BodyReservation small(&budget);
  EXPECT_FALSE(small.GrowTo(1));

  // A large body is taken only while all the bodies hold at most three quarters.
  held.erase(held.begin());
  EXPECT_FALSE(large.GrowTo(1 << 10));
  held.resize(2);  // two large ones are left
  EXPECT_TRUE(large.GrowTo(100 << 10));
  EXPECT_TRUE(large.GrowTo(256 << 10)) << "grows by what it lacks";
  EXPECT_FALSE(large.GrowTo((256 << 10) + 1));
  EXPECT_EQ(large.held(), 256u << 10) << "a refused growth keeps what it had";
}

TEST(BodyBudget, AReservationIsGivenBackOnceWhereverItMoved) {
  http::BodyBudget budget;
  budget.SetLimit(kLimit);
  {
    http::BodyReservation first(&budget);
    ASSERT_TRUE(first.GrowTo(1000));
    http::BodyReservation moved = std::move(first);
    http::BodyReservation assigned(&budget);
    ASSERT_TRUE(assigned.GrowTo(500));
    assigned = std::move(moved);  // gives its own 500 back, takes the 1000
    EXPECT_EQ(budget.InUse(), 1000u);
  }
  EXPECT_EQ(budget.InUse(), 0u);

  http::BodyBudget unbounded;  // no limit set: nothing is refused
  http::BodyReservation any(&unbounded);
  EXPECT_TRUE(any.GrowTo(std::uint64_t{1} << 40));
}

TEST(BodyBudget, BodyBytesAreChargedAtTheMultiple) {
  http::BodyBudget budget;
  budget.SetLimit(kLimit);
  budget.SetMultiple(8);
  // Large bodies: three quarters of 1 MiB is 96 KiB of body at 8 bytes each.
  http::BodyReservation large(&budget);
  ASSERT_TRUE(large.GrowTo(64 << 10));
  EXPECT_EQ(budget.InUse(), 512u << 10);
  EXPECT_TRUE(large.GrowTo(96 << 10));
  EXPECT_FALSE(large.GrowTo((96 << 10) + 1));
  // Small ones (at most 256 body bytes) still have the last quarter.
  http::BodyReservation small(&budget);
  EXPECT_TRUE(small.GrowTo(256));
  EXPECT_EQ(budget.InUse(), (768u << 10) + 2048);
  small.Release();
  large.Release();
  EXPECT_EQ(budget.InUse(), 0u);
  http::BodyReservation huge(&budget);
  EXPECT_FALSE(huge.GrowTo(std::uint64_t{1} << 62)) << "no overflow of the charge";
}

// What handling builds beyond the body is charged in budget bytes, rounded up to whole body
// bytes at the multiple, and held by the body's reservation: the largest charge a body can ever
// hold is the one CanEverTake says.
TEST(BodyBudget, AChargeBeyondTheBodyGrowsItsReservation) {
  http::BodyBudget budget;
  budget.SetLimit(kLimit);
  budget.SetMultiple(8);
  http::BodyReservation held(&budget);
  ASSERT_TRUE(held.GrowTo(1000));
  EXPECT_TRUE(held.GrowToCharge(4000)) << "less than the body holds: nothing more";
  EXPECT_EQ(budget.InUse(), 8000u);
  EXPECT_TRUE(held.GrowToCharge(80001));
  EXPECT_EQ(held.held(), 10001u);
  EXPECT_EQ(budget.InUse(), 80008u);
  EXPECT_FALSE(held.GrowToCharge((768u << 10) + 1)) << "past three quarters, as a large body";
  EXPECT_TRUE(held.GrowToCharge(768u << 10));
  held.Release();
  EXPECT_EQ(budget.InUse(), 0u);

  EXPECT_TRUE(http::BodyBudget::CanEverTake(kLimit, 8, 96 << 10));
  EXPECT_FALSE(http::BodyBudget::CanEverTake(kLimit, 8, (96 << 10) + 1));
  EXPECT_TRUE(http::BodyBudget::CanEverTake(kLimit, 4096, 256)) << "small: the whole budget";
  EXPECT_FALSE(http::BodyBudget::CanEverTake(kLimit, 4097, 256));
  EXPECT_TRUE(http::BodyBudget::CanEverTake(0, 64, std::uint64_t{1} << 40)) << "no budget";

  http::BodyReservation outside;  // a request made outside a server: no budget to charge
  EXPECT_TRUE(outside.GrowToCharge(std::uint64_t{1} << 40));
}

}  // namespace
