#include "platform/linelog/shown_text.h"

namespace linelog {

std::string ShownText(std::string_view text, size_t max_bytes) {
  size_t end = text.size();
  if (end > max_bytes) {
    end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;  // not inside a UTF-8 sequence
    }
  }
  std::string shown(text.substr(0, end));
  // A select rather than a branch, so the compiler can replace many bytes at a time: whole DSP
  // answers pass here.
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    c = byte < 0x20 || byte == 0x7f ? '?' : c;
  }
  return end < text.size() ? shown + "..." : shown;
}

}  // namespace linelog
