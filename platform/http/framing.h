#pragma once

// How a request's body is delimited, checked strictly: a message that two readers could split
// differently is refused, never guessed at.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace http {

// The status a request head's framing calls for, 0 when its body can be read as sent.
// `transfer_codings` holds every Transfer-Encoding field value in order. Only `chunked`, alone,
// is read: another coding before it gets 501, `chunked` missing, repeated or not last gets 400,
// as does Transfer-Encoding beside Content-Length or in an HTTP/1.0 request.
int FramingStatus(const std::vector<std::string_view>& transfer_codings, bool has_content_length,
                  unsigned version);

// Follows a chunked body byte by byte as it arrives, ahead of the parser that decodes it, so
// that a malformed chunk line is refused as soon as its first wrong byte is in, instead of
// waiting for a line end that never comes. Bytes are never held: only counted.
class ChunkedFraming {
 public:
  enum class Verdict {
    kMore,             // well formed so far
    kDone,             // the body's last byte was seen; later bytes are the next request's
    kMalformed,        // 400
    kTrailerTooLarge,  // 431
  };

  // `line_limit` bounds each chunk line, and the trailer section as a whole.
  explicit ChunkedFraming(std::size_t line_limit) : line_limit_(line_limit) {}

  // Follows `bytes`, the body's bytes after those of earlier calls. Once the verdict is other
  // than kMore it stays.
  Verdict Follow(std::string_view bytes);

 private:
  enum class State {
    kSizeFirst,  // a chunk line's first byte: a hex digit
    kSize,
    kExtension,
    kLineEnd,  // the LF after a chunk line's CR
    kData,
    kDataCr,
    kDataLf,
    kTrailerStart,  // a trailer line's first byte, or the CR of the blank line ending them
    kTrailer,
    kTrailerLf,
    kEndLf,
  };

  Verdict Step(char byte);

  std::size_t line_limit_;
  State state_ = State::kSizeFirst;
  Verdict verdict_ = Verdict::kMore;
  std::uint64_t size_ = 0;
  std::size_t line_bytes_ = 0;
  std::size_t trailer_bytes_ = 0;
};

}  // namespace http
