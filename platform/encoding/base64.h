#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace encoding {

// Standard alphabet (RFC 4648 section 4), "=" padding, no line breaks.
std::string Base64Encode(std::string_view data);

struct Base64Decoded {
  std::string data;
  std::optional<size_t> bad_byte;  // offset of the first byte that could not be decoded

  bool ok() const { return !bad_byte.has_value(); }
  // "illegal base64 data at input byte N"; empty when decoding succeeded.
  std::string error() const;
};

// Strict about padding (the last group must be complete), lenient about the unused bits of the
// last symbol; CR and LF are skipped wherever they stand. On failure `data` holds what decoded
// before the bad byte.
Base64Decoded Base64Decode(std::string_view text);

}  // namespace encoding
