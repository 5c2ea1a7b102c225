/*
 * Checks that the database log's start-up rejects --help the way the service log does.
 */
#include "zulogger/zulogger.h"

#include <gtest/gtest.h>

namespace {

TEST(Zulogger, RejectsOptionsLikeTheServiceLog) {
  // The returned text is what start-up prints to standard error before it stops.
  EXPECT_EQ(zulogger::Init({"prog", "--help"}), "Usage of prog:\n");
}

}  // namespace
