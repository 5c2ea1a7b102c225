#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the byte there starts none.
size_t ValidUtf8SequenceLength(std::string_view s, size_t i);

// Appends `s` to `out`, each byte that starts no valid UTF-8 sequence replaced by U+FFFD.
void AppendValidUtf8(std::string& out, std::string_view s);

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF, not a surrogate).
void AppendCodePoint(std::string& out, unsigned cp);

}  // namespace json
