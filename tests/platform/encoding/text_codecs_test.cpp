/*
 * Checks the text codecs against fixed expected strings: base64 encoding and decoding with the
 * offset of the first bad byte, lowercase hex, and query and path escaping and unescaping. Each
 * base64 encode case is decoded again, so one table checks both directions.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/encoding/base64.h"
#include "platform/encoding/hex.h"
#include "platform/encoding/query_escape.h"

namespace {

TEST(Base64, EncodesWithStandardAlphabetAndPadding) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZA=="},
      {std::string("\xfb\xff", 2), "+/8="},
      {"http://dsp.example/win?p=>>>&q=???", "aHR0cDovL2RzcC5leGFtcGxlL3dpbj9wPT4+PiZxPT8/Pw=="},
  };
  for (const auto& c : cases) {
    // Output uses + and / and pads with = to a multiple of four characters.
    EXPECT_EQ(encoding::Base64Encode(c.in), c.out) << c.in;
    const auto back = encoding::Base64Decode(c.out);
    EXPECT_TRUE(back.ok()) << c.out;
    EXPECT_EQ(back.data, c.in);
  }
}

// Each case gives the offset Base64Decode should report, or none, and the bytes decoded before it;
// the error text embeds that offset.
TEST(Base64, DecodeReportsTheFirstBadByte) {
  const struct {
    std::string in;
    std::optional<size_t> bad;
    std::string data;  // what decoded before the failure, or the whole result
  } cases[] = {
      {"YW\r\nJj", std::nullopt, "abc"},  // line breaks are skipped
      {"YQ==\n", std::nullopt, "a"},
      {"YQ", 0, ""},  // an unfinished last group
      {"YWJjZA", 4, "abc"},
      {"YQ=", 3, ""},  // the second "=" is missing
      {"YQ=a", 2, ""},
      {"Y===", 1, ""},
      {"=", 0, ""},
      {"YW*j", 2, ""},
      {"YW j", 2, ""},       // a "+" that arrived as a space
      {"YQ==YQ==", 4, "a"},  // data after the padding
      {"YWJj\xff", 4, "abc"},
  };
  // For an unfinished group the offset is where that group began, and whole groups before it still
  // decode, as with YWJjZA giving 4 and abc.
  for (const auto& c : cases) {
    const auto got = encoding::Base64Decode(c.in);
    EXPECT_EQ(got.bad_byte, c.bad) << c.in;
    EXPECT_EQ(got.data, c.data) << c.in;
    if (c.bad) {
      EXPECT_EQ(got.error(), "illegal base64 data at input byte " + std::to_string(*c.bad));
    } else {
      EXPECT_EQ(got.error(), "");
    }
  }
}

// Each byte, zero and bytes from 0x80 up included, becomes two lowercase digits.
TEST(Hex, LowercaseTwoDigitsPerByte) {
  EXPECT_EQ(encoding::HexEncode(""), "");
  EXPECT_EQ(encoding::HexEncode(std::string("\x00\x01\x0f\xab\xff", 5)), "00010fabff");
  EXPECT_EQ(encoding::HexEncode("AZ"), "415a");
}

// Letters, digits and -_.~ pass through, a space becomes +, and every other byte becomes % with
// two uppercase hex digits.
TEST(QueryEscape, EscapesLikeAQueryValue) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-_.~", "AZaz09-_.~"},
      {"a b", "a+b"},
      {"+/=", "%2B%2F%3D"},
      {"a&b=c?d#e%", "a%26b%3Dc%3Fd%23e%25"},
      {"\xc3\xa9", "%C3%A9"},
      {std::string("\0\x7f", 2), "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encoding::QueryEscape(c.in), c.out) << c.in;
  }
}

// QueryUnescape turns + into a space and gives nullopt for a bad or cut escape; PathUnescape keeps
// + as it is.
TEST(QueryUnescape, PlusAndEscapes) {
  EXPECT_EQ(encoding::QueryUnescape("a%20b+c"), "a b c");
  EXPECT_EQ(encoding::QueryUnescape("aGVsbG8%3D"), "aGVsbG8=");
  EXPECT_EQ(encoding::QueryUnescape("a%zzb"), std::nullopt);
  EXPECT_EQ(encoding::QueryUnescape("a%2"), std::nullopt);
  EXPECT_EQ(encoding::QueryUnescape("%"), std::nullopt);
  EXPECT_EQ(encoding::PathUnescape("a+b%09"), "a+b\t");
}

// EscapePath keeps / and the sub-delimiters shown, but escapes space, tab, ? and !.
TEST(EscapePath, KeepsSlashesAndSubDelimiters) {
  EXPECT_EQ(encoding::EscapePath("/a b/c\t$&+,:;=@~"), "/a%20b/c%09$&+,:;=@~");
  EXPECT_EQ(encoding::EscapePath("/x?y!"), "/x%3Fy%21");
}

}  // namespace
