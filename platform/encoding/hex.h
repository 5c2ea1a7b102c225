#pragma once

#include <string>
#include <string_view>

namespace encoding {

// Two lowercase hex digits per byte.
std::string HexEncode(std::string_view data);

// The value of one hex digit of either case, or -1 when `c` is none.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace encoding
