#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace encoding {

struct GzipResult {
  std::string data;
  std::optional<std::string> error;  // set on failure; `data` is then unusable
};

// One gzip member at the default level: no file name, comment or extra field, mtime zero.
GzipResult GzipCompress(std::string_view plain);

// Inflates a gzip stream (consecutive members are joined); refuses truncated or corrupt input.
GzipResult GzipDecompress(std::string_view compressed);

}  // namespace encoding
