/*
 * Table test of how Content's context member decodes: as a plain JSON integer or a string holding
 * one, with surrounding spaces allowed, and with null or "null" giving 0. Fractions, exponents,
 * escaped strings, empty or trailing text, values beyond int64 and other kinds fail, and then the
 * earlier value is kept. Encoding writes a plain integer and leaves 0 out.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "openrtb/openrtb2.5/inventory.h"
#include "platform/json/json.h"

namespace {

using openrtb::Content;

// Rows where want is empty are the ones that must fail.
struct NumberCase {
  const char* value;            // the JSON value of "context"
  std::optional<int64_t> want;  // nullopt when the decode fails
};

// Names each case by its JSON text in test output.
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.value; }

class NumberOrStringRead : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberOrStringRead, DecodesNumbersAndQuotedNumbers) {
  Content c;
  // Starting from 9 shows whether a failed decode touched the member.
  c.Context = 9;
  const std::string body = std::string(R"({"context":)") + GetParam().value + "}";
  auto err = json::Unmarshal(body, c);
  if (GetParam().want) {
    ASSERT_FALSE(err.has_value()) << body << ": " << err->message;
    EXPECT_EQ(c.Context, *GetParam().want) << body;
  } else {
    EXPECT_TRUE(err.has_value()) << body;
    EXPECT_EQ(c.Context, 9) << body;  // left as it was
  }
}

// 9223372036854775807 is the largest int64, so one more fails; a quoted value containing an escape
// fails even though it is a string.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberOrStringRead,
    ::testing::Values(NumberCase{"5", 5}, NumberCase{R"("5")", 5}, NumberCase{"-12", -12},
                      NumberCase{R"("-12")", -12}, NumberCase{R"(" 7 ")", 7}, NumberCase{"null", 0},
                      NumberCase{R"("null")", 0},
                      NumberCase{"9223372036854775807", 9223372036854775807},
                      NumberCase{R"("")", std::nullopt}, NumberCase{R"("5a")", std::nullopt},
                      NumberCase{R"("a")", std::nullopt}, NumberCase{"5.5", std::nullopt},
                      NumberCase{R"("5.5")", std::nullopt}, NumberCase{"1e2", std::nullopt},
                      NumberCase{"9223372036854775808", std::nullopt},
                      NumberCase{R"("\u0035")", std::nullopt}, NumberCase{"true", std::nullopt},
                      NumberCase{"[5]", std::nullopt}, NumberCase{"{}", std::nullopt}));

// A value read from the string "-3" is written back as the plain number -3.
TEST(NumberOrStringWrite, PlainIntegerAndZeroLeftOut) {
  Content c;
  EXPECT_EQ(json::Marshal(c).text, "{}");
  c.Context = 7;
  EXPECT_EQ(json::Marshal(c).text, R"({"context":7})");
  ASSERT_FALSE(json::Unmarshal(R"({"context":"-3"})", c));
  EXPECT_EQ(json::Marshal(c).text, R"({"context":-3})");
}

// A bad context inside content fails the whole Site decode, even with a valid page after it.
TEST(NumberOrStringRead, FailureFailsTheWholeValue) {
  openrtb::Site site;
  EXPECT_TRUE(json::Unmarshal(R"({"content":{"context":"x"},"page":"p"})", site).has_value());
}

}  // namespace
