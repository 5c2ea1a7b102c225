#include "platform/text/ascii.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// The classes hold for ASCII bytes only: bytes past 0x7F (Latin-1 letters, UTF-8 pieces) are
// none of them, whatever a locale would say. The neighbours of each range ("/" and ":" round the
// digits, "@" "[" "`" "{" round the letters) are in none.
TEST(Ascii, CharacterClasses) {
  struct Case {
    char c;
    bool digit, alpha, token;
    int hex;
    char lower, upper;
  };
  for (const Case& k : {
           Case{'0', true, false, true, 0, '0', '0'},
           Case{'9', true, false, true, 9, '9', '9'},
           Case{'/', false, false, false, -1, '/', '/'},
           Case{':', false, false, false, -1, ':', ':'},
           Case{'a', false, true, true, 10, 'a', 'A'},
           Case{'f', false, true, true, 15, 'f', 'F'},
           Case{'g', false, true, true, -1, 'g', 'G'},
           Case{'z', false, true, true, -1, 'z', 'Z'},
           Case{'A', false, true, true, 10, 'a', 'A'},
           Case{'F', false, true, true, 15, 'f', 'F'},
           Case{'G', false, true, true, -1, 'g', 'G'},
           Case{'Z', false, true, true, -1, 'z', 'Z'},
           Case{'@', false, false, false, -1, '@', '@'},
           Case{'[', false, false, false, -1, '[', '['},
           Case{'`', false, false, true, -1, '`', '`'},
           Case{'{', false, false, false, -1, '{', '{'},
           Case{'!', false, false, true, -1, '!', '!'},
           Case{'~', false, false, true, -1, '~', '~'},
           Case{'-', false, false, true, -1, '-', '-'},
           Case{'"', false, false, false, -1, '"', '"'},
           Case{',', false, false, false, -1, ',', ','},
           Case{' ', false, false, false, -1, ' ', ' '},
           Case{'\t', false, false, false, -1, '\t', '\t'},
           Case{'\0', false, false, false, -1, '\0', '\0'},
           Case{'\x7F', false, false, false, -1, '\x7F', '\x7F'},
           Case{'\xC9', false, false, false, -1, '\xC9', '\xC9'},  // Latin-1 capital E acute
           Case{'\xE9', false, false, false, -1, '\xE9', '\xE9'},  // and its small letter
           Case{'\xFF', false, false, false, -1, '\xFF', '\xFF'},
       }) {
    SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(k.c)));
    EXPECT_EQ(ascii::IsDigit(k.c), k.digit);
    EXPECT_EQ(ascii::IsAlpha(k.c), k.alpha);
    EXPECT_EQ(ascii::IsAlnum(k.c), k.digit || k.alpha);
    EXPECT_EQ(ascii::IsTokenChar(k.c), k.token);
    EXPECT_EQ(ascii::HexDigitValue(k.c), k.hex);
    EXPECT_EQ(ascii::ToLower(k.c), k.lower);
    EXPECT_EQ(ascii::ToUpper(k.c), k.upper);
  }
}

TEST(Ascii, Trim) {
  struct Case {
    std::string_view text;
    std::string_view what;
    std::string_view trimmed;
  };
  for (const Case& c : {
           Case{"", ascii::kBlanks, ""},
           Case{" \t ", ascii::kBlanks, ""},
           Case{" a b\t", ascii::kBlanks, "a b"},
           Case{"\r\na\r\n", ascii::kBlanks, "\r\na\r\n"},  // HTTP blanks are space and tab only
           Case{"\r\n\v\f a \t\r\n", ascii::kWhitespace, "a"},
           Case{"a", ascii::kWhitespace, "a"},
           Case{"\xA0x\xA0", ascii::kWhitespace, "\xA0x\xA0"},  // no-break space is no ASCII blank
       }) {
    EXPECT_EQ(ascii::Trim(c.text, c.what), c.trimmed) << "[" << c.text << "]";
  }
  EXPECT_EQ(ascii::Trim("  gzip "), "gzip");  // blanks unless told otherwise
}

TEST(Ascii, CaseFoldedComparison) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  for (const Case& c : {
           Case{"", "", true},
           Case{"Content-Length", "content-length", true},
           Case{"GZIP", "gzip", true},
           Case{"gzip", "gzip ", false},
           Case{"a", "b", false},
           Case{"[", "{", false},    // 0x5B and 0x7B differ by the case bit and are no letters
           Case{"@", "`", false},
           Case{"\xC9", "\xE9", false},  // Latin-1 É and é: not ASCII letters
       }) {
    EXPECT_EQ(ascii::EqualFold(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    EXPECT_EQ(ascii::EqualFold(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
  }
  EXPECT_TRUE(ascii::StartsWithFold("Content-Encoding: gzip", "content-encoding"));
  EXPECT_TRUE(ascii::StartsWithFold("x", ""));
  EXPECT_FALSE(ascii::StartsWithFold("Content", "content-encoding"));
  EXPECT_FALSE(ascii::StartsWithFold("Contend-Encoding", "content-encoding"));
  EXPECT_EQ(ascii::Lower("HTTP://Example.COM/Ä"), "http://example.com/Ä");
}

}  // namespace
