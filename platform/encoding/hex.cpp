/*
 * Writes each byte as its high nibble's digit followed by its low nibble's, so 0xa5 becomes "a5".
 */
#include "platform/encoding/hex.h"

namespace encoding {

std::string HexEncode(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  for (char c : data) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace encoding
