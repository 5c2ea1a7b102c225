/*
 * Checks and writes UTF-8. ValidUtf8SequenceLength applies the well-formed byte ranges of UTF-8,
 * rejecting overlong forms, surrogates and code points above U+10FFFF. AppendValidUtf8 uses it to
 * copy runs of good bytes in one piece, putting U+FFFD in place of each byte that starts no
 * sequence. AppendCodePoint does the encoding in the other direction.
 */
#include "platform/json/utf8.h"

namespace json {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t ValidUtf8SequenceLength(std::string_view s, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = at(i);
  if (c < 0x80) {
    return 1;
  }
  size_t need;
  // Only the second byte has narrowed limits: E0 needs A0..BF so nothing below U+0800 takes three
  // bytes, F0 needs 90..BF likewise, and F4 stops at 8F so nothing exceeds U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) {
      lo = 0xA0;
    } else if (c == 0xED) {
      hi = 0x9F;  // no surrogates
    }
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) {
      lo = 0x90;
    } else if (c == 0xF4) {
      hi = 0x8F;
    }
  } else {
    // 80..C1 (a stray continuation or an overlong two-byte lead) and F5..FF start nothing.
    return 0;
  }
  // A sequence cut off by the end of `s` counts as invalid, and its later bytes then fail one by
  // one as stray continuations.
  if (i + need > s.size()) {
    return 0;
  }
  if (at(i + 1) < lo || at(i + 1) > hi) {
    return 0;
  }
  for (size_t k = 2; k < need; ++k) {
    if (!IsContinuation(at(i + k))) {
      return 0;
    }
  }
  return need;
}

void AppendValidUtf8(std::string& out, std::string_view s) {
  size_t run = 0;  // start of the pending run of valid bytes
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t len = ValidUtf8SequenceLength(s, i);
    if (len > 0) {
      i += len;
      continue;
    }
    // Example: "a\xFFb" appends "a", then EF BF BD, and the run restarts at "b", which the final
    // append copies. Only the bad byte is skipped, so the next byte is checked again as a possible
    // start.
    out.append(s.data() + run, i - run);
    out.append("\xEF\xBF\xBD");
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
}

void AppendCodePoint(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // For cp up to 0x10FFFF, cp >> 18 is at most 4, so the lead byte stays in F0..F4.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace json
