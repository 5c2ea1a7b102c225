/*
 * Encodes bytes as padded standard base64 and decodes it four symbols at a time through a
 * 256-entry table built at compile time. The decoder skips CR and LF, takes "=" only after two or
 * three symbols of a group, and reports the offset of the first byte it rejects.
 */
#include "platform/encoding/base64.h"

#include <array>
#include <cstdint>

namespace encoding {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xff;

// Every byte outside the alphabet maps to kInvalid, so "=", CR and LF all reach the decoder's
// slower checks.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) {
    v = kInvalid;
  }
  for (uint8_t i = 0; i < 64; ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = i;
  }
  return table;
}

constexpr auto kDecode = MakeDecodeTable();

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

size_t SkipLineBreaks(std::string_view s, size_t i) {
  while (i < s.size() && IsLineBreak(s[i])) {
    ++i;
  }
  return i;
}

// Packs four 6-bit symbols into 24 bits and writes count - 1 bytes: 2 symbols give 1 byte, 3 give
// 2, 4 give 3. The unused symbols are 0, and the spare low bits of the last real symbol are
// dropped unchecked.
void AppendGroup(std::string& out, const uint8_t (&sym)[4], int count) {
  const uint32_t v = (uint32_t{sym[0]} << 18) | (uint32_t{sym[1]} << 12) | (uint32_t{sym[2]} << 6) |
                     uint32_t{sym[3]};
  out.push_back(static_cast<char>(v >> 16));
  if (count > 2) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
  }
  if (count > 3) {
    out.push_back(static_cast<char>(v & 0xff));
  }
}

}  // namespace

std::string Base64Encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{static_cast<uint8_t>(data[i])} << 16) |
                       (uint32_t{static_cast<uint8_t>(data[i + 1])} << 8) |
                       uint32_t{static_cast<uint8_t>(data[i + 2])};
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One or two bytes remain: "M" (0x4d) gives v = 0x4d0000, symbols 19 and 16, so "TQ==".
  const size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t{static_cast<uint8_t>(data[i])} << 16;
    if (rest == 2) {
      v |= uint32_t{static_cast<uint8_t>(data[i + 1])} << 8;
    }
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64Decoded::error() const {
  if (!bad_byte) {
    return {};
  }
  return "illegal base64 data at input byte " + std::to_string(*bad_byte);
}

Base64Decoded Base64Decode(std::string_view s) {
  Base64Decoded out;
  out.data.reserve(s.size() / 4 * 3);
  size_t i = 0;
  while (i < s.size()) {
    uint8_t sym[4] = {0, 0, 0, 0};
    int count = 0;
    while (count < 4) {
      if (i == s.size()) {
        if (count == 0) {
          return out;
        }
        out.bad_byte = i - count;  // an incomplete final group
        return out;
      }
      const char c = s[i++];
      const uint8_t v = kDecode[static_cast<uint8_t>(c)];
      if (v != kInvalid) {
        sym[count++] = v;
        continue;
      }
      if (IsLineBreak(c)) {
        continue;
      }
      // One symbol carries only 6 bits, too few for a byte, so "=" is refused as the first or
      // second symbol of a group.
      if (c != '=' || count < 2) {
        out.bad_byte = i - 1;
        return out;
      }
      if (count == 2) {  // a second "=" must follow
        i = SkipLineBreaks(s, i);
        if (i == s.size()) {
          // Input that ends right after "xx=" is reported at its end offset.
          out.bad_byte = s.size();
          return out;
        }
        if (s[i] != '=') {
          out.bad_byte = i - 1;
          return out;
        }
        ++i;
      }
      // Only line breaks may follow the padding. The partial group is still appended, so `data`
      // holds it even when trailing bytes set bad_byte.
      i = SkipLineBreaks(s, i);
      AppendGroup(out.data, sym, count);
      if (i < s.size()) {
        out.bad_byte = i;  // data after the padding
      }
      return out;
    }
    AppendGroup(out.data, sym, 4);
  }
  return out;
}

}  // namespace encoding
