/*
 * Tests the cell conversions behind row scanning. Assign converts one Cell into an int64, int32,
 * double, string or optional destination, and returns either nothing or an error text. ScanRow
 * first checks that the number of destinations matches the number of columns, then assigns each
 * cell in turn. A failing cell's message gets the column index and name in front of it. All
 * message texts are pinned exactly.
 */
#include "ssp/db/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace db {
namespace {

// Each row gives a cell and what it should become as an integer, a float and text; the text
// conversion succeeds for every non-NULL cell.
TEST(Scan, ConversionsIntoEachDestination) {
  struct Case {
    Cell cell;
    std::optional<int64_t> as_int;  // nullopt: the conversion fails
    std::optional<double> as_float;
    std::optional<std::string> as_text;
  };
  // 2.0 converts to the integer 2, but 1.5 does not. The uint64 maximum overflows int64 yet fits a
  // double. Strings parse strictly: "+17" is accepted, but " 5" and "" are not.
  // "9223372036854775808" is one past the int64 maximum, so it converts only to a double. Doubles
  // become their shortest text, so 1e6 gives "1e+06".
  const std::vector<Case> cases = {
      {int64_t{42}, 42, 42.0, "42"},
      {uint64_t{18446744073709551615u}, std::nullopt, 18446744073709551615.0,
       "18446744073709551615"},
      {2.0, 2, 2.0, "2"},
      {1.5, std::nullopt, 1.5, "1.5"},
      {1e6, std::nullopt, 1e6, "1e+06"},
      {std::string("17"), 17, 17.0, "17"},
      {std::string("+17"), 17, 17.0, "+17"},
      {std::string("-3"), -3, -3.0, "-3"},
      {std::string("1.500000"), std::nullopt, 1.5, "1.500000"},
      {std::string("abc"), std::nullopt, std::nullopt, "abc"},
      {std::string(""), std::nullopt, std::nullopt, ""},
      {std::string(" 5"), std::nullopt, std::nullopt, " 5"},
      {std::string("9223372036854775808"), std::nullopt, 9223372036854775808.0,
       "9223372036854775808"},
      {std::string("2021-01-05 09:15:00"), std::nullopt, std::nullopt, "2021-01-05 09:15:00"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    int64_t n = -1;
    EXPECT_EQ(!Assign(c.cell, &n).has_value(), c.as_int.has_value());
    if (c.as_int) {
      EXPECT_EQ(n, *c.as_int);
    } else {
      EXPECT_EQ(n, -1);  // a failed conversion leaves the destination alone
    }
    double d = -1;
    EXPECT_EQ(!Assign(c.cell, &d).has_value(), c.as_float.has_value());
    if (c.as_float) {
      EXPECT_EQ(d, *c.as_float);
    }
    std::string s;
    ASSERT_FALSE(Assign(c.cell, &s));
    EXPECT_EQ(s, *c.as_text);
  }
}

// A NULL cell fails for plain destinations with a message that names the type, but it empties any
// optional. A later value engages the optional again.
TEST(Scan, NullOnlyIntoOptionals) {
  const Cell null;
  int64_t n = 5;
  std::string s = "x";
  double d = 1;
  EXPECT_EQ(Assign(null, &n), "converting NULL to int64 is unsupported");
  EXPECT_EQ(Assign(null, &s), "converting NULL to string is unsupported");
  EXPECT_EQ(Assign(null, &d), "converting NULL to float64 is unsupported");
  std::optional<std::string> text = "before";
  std::optional<int64_t> integer = 1;
  std::optional<double> number = 1;
  EXPECT_FALSE(Assign(null, &text));
  EXPECT_FALSE(Assign(null, &integer));
  EXPECT_FALSE(Assign(null, &number));
  EXPECT_FALSE(text || integer || number);
  EXPECT_FALSE(Assign(Cell(std::string("v")), &text));
  EXPECT_EQ(text, "v");
}

// An int32 takes values up to 2147483647; one more is out of range. Text such as "x" cannot become
// an int64, and one destination for two columns is rejected by count.
TEST(Scan, Int32RangeAndRowErrors) {
  int32_t small = 0;
  EXPECT_FALSE(Assign(Cell(int64_t{2147483647}), &small));
  EXPECT_EQ(small, 2147483647);
  EXPECT_EQ(Assign(Cell(int64_t{2147483648}), &small),
            "converting driver.Value type int64 (\"2147483648\") to a int32: value out of range");

  int64_t a = 0;
  std::string b;
  const std::vector<Cell> row = {std::string("x"), std::string("y")};
  auto err = ScanRow(row, {"zone_id", "name"}, {&a, &b});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message,
            "sql: Scan error on column index 0, name \"zone_id\": converting driver.Value type "
            "[]uint8 (\"x\") to a int64: invalid syntax");
  err = ScanRow(row, {"zone_id", "name"}, {&b});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message, "sql: expected 2 destination arguments in Scan, not 1");
}

}  // namespace
}  // namespace db
