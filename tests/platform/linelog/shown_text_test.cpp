/*
 * Checks ShownText, which keeps at most max bytes of a text, adds "..." when it cuts, does not
 * split a UTF-8 character, and shows control characters and DEL as "?".
 */
#include "platform/linelog/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, CutsLongTextsAtACharacterAndHidesControlCharacters) {
  struct Case {
    std::string text;
    size_t max;
    std::string shown;
  };
  // The ellipsis is not counted in max: "eleven byte" is 11 bytes, so with max 10 it keeps "eleven
  // byt" and then adds "...".
  for (const Case& c : {
           Case{"short", 10, "short"},
           Case{"exactly10!", 10, "exactly10!"},
           Case{"eleven byte", 10, "eleven byt..."},
           Case{"line\nforged\r\x7f", 64, "line?forged??"},
           Case{"ab\xC3\xA9z", 3, "ab..."},          // not inside the two bytes of "é"
           Case{"ab\xC3\xA9z", 4, "ab\xC3\xA9..."},  // the whole "é" fits
           Case{"", 0, ""},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(linelog::ShownText(c.text, c.max), c.shown);
  }
}

}  // namespace
