#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace encoding {

struct GzipResult {
  std::string data;
  std::optional<std::string> error;  // set on failure; `data` is then empty
};

// One gzip member at the default level: no file name, comment or extra field, mtime zero.
GzipResult GzipCompress(std::string_view plain);

// Inflates a gzip stream that arrives in pieces (consecutive members are joined), refusing
// corrupt or truncated data. It stops as soon as the output would pass `limit` bytes, so a small
// input can never cost more than the bound (a few KB can stand for gigabytes).
class GzipInflater {
 public:
  explicit GzipInflater(size_t limit);
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;
  ~GzipInflater();

  // Appends what `piece` inflates to onto `out`; false once the data is corrupt or the output
  // passed the limit (error() tells which). Nothing more is accepted after a failure.
  bool Feed(std::string_view piece, std::string& out);
  // After the last piece: false when the stream stopped inside a member.
  bool Finish();
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string error);

  struct State;
  State* state_ = nullptr;
  size_t limit_;
  size_t produced_ = 0;
  bool fed_ = false;
  bool member_ended_ = false;
  std::string error_;
};

}  // namespace encoding
