#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace linelog {

// An outside text shown in a log line: at most `max_bytes` of it, cut before a UTF-8 sequence
// rather than inside one and followed by "..." when cut, each control character shown as '?',
// so a hostile text can neither flood the log nor forge lines in it.
std::string ShownText(std::string_view text, size_t max_bytes);

}  // namespace linelog
