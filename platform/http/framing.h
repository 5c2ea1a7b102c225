#pragma once

// How a request is delimited, checked strictly: a message that two readers could split
// differently is refused, never guessed at. These checks run ahead of the HTTP library's parser,
// which is handed only the bytes they passed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace http {

// The longest field line (name, colon, value) the parser can store; its field store counts a
// name and a value in 16 bits.
constexpr std::size_t kMaxFieldLine = 65533;

// What of a request head its framing is judged by.
struct RequestHead {
  // Every Transfer-Encoding field value, in order.
  std::vector<std::string_view> transfer_codings;
  bool has_content_length = false;
  // Every Host field value, in order.
  std::vector<std::string_view> hosts;
  unsigned version = 11;
};

// The status a request head calls for, 0 when its body can be read as sent. An HTTP/1.1 request
// needs exactly one Host of valid syntax (any request: at most one), else 400. Only `chunked`,
// alone and without parameters, is read as a coding: another coding before it gets 501,
// `chunked` missing, repeated, not last or with a parameter gets 400, as does Transfer-Encoding
// beside Content-Length or in an HTTP/1.0 request.
int FramingStatus(const RequestHead& head);

// Whether `value` is a Host field value: a host name, an IPv4 address or a bracketed IP literal,
// then an optional ":" and port digits.
bool IsValidHost(std::string_view value);

// The verdict of one of the followers below on the bytes it has seen.
enum class FramingVerdict {
  kMore,            // well formed so far
  kDone,            // its part of the request ended; later bytes are not its own
  kMalformed,       // 400
  kTooLarge,        // 413: a chunked body past the body limit
  kFieldsTooLarge,  // 431
};

// Follows a request head as it arrives: a field line longer than the parser can store gets 431
// (instead of making the parser throw), and a line not ended by CRLF, a bare CR, or a line that
// begins with white space (obsolete line folding) gets 400. Bytes are never held: only counted.
class HeadFraming {
 public:
  // Follows the front of `bytes`, the head's bytes after those of earlier calls, and removes what
  // it passed: all of them, or those before the first refused one, or on kDone those up to the
  // end of the head. Once the verdict is other than kMore it stays.
  FramingVerdict Follow(std::string_view& bytes);

 private:
  FramingVerdict Step(char byte);

  FramingVerdict verdict_ = FramingVerdict::kMore;
  bool request_line_ = true;  // the first line: as long as the head limit allows
  bool after_cr_ = false;
  std::size_t line_bytes_ = 0;
};

// Follows a chunked body as it arrives, so that a malformed chunk line (its extensions by their
// grammar, quoted strings included) is refused as soon as its first wrong byte is in, instead of
// waiting for a line end that never comes. Bytes are never held: only counted.
class ChunkedFraming {
 public:
  // `line_limit` bounds each chunk line, and the trailer section as a whole (whose lines are
  // also bounded by kMaxFieldLine); `body_limit` the sum of the chunk sizes.
  ChunkedFraming(std::size_t line_limit, std::uint64_t body_limit)
      : line_limit_(line_limit), body_limit_(body_limit) {}

  // As HeadFraming::Follow, for the body's bytes.
  FramingVerdict Follow(std::string_view& bytes);

 private:
  enum class State {
    kSizeFirst,  // a chunk line's first byte: a hex digit
    kSize,
    kBeforeSemicolon,  // white space before an extension's ";"
    kBeforeName,       // after ";": white space, then the extension's name
    kName,
    kAfterName,  // white space after the name: "=" or ";" follows
    kBeforeValue,
    kToken,
    kQuoted,
    kQuotedPair,  // after a backslash in a quoted string
    kAfterQuoted,
    kLineEnd,  // the LF after a chunk line's CR
    kData,
    kDataCr,
    kDataLf,
    kTrailerStart,  // a trailer line's first byte, or the CR of the blank line ending them
    kTrailer,
    kTrailerLf,
    kEndLf,
  };

  FramingVerdict Step(char byte);
  FramingVerdict Extension(char byte);

  std::size_t line_limit_;
  std::uint64_t body_limit_;
  State state_ = State::kSizeFirst;
  FramingVerdict verdict_ = FramingVerdict::kMore;
  std::uint64_t size_ = 0;
  std::uint64_t body_bytes_ = 0;
  std::size_t line_bytes_ = 0;
  std::size_t trailer_bytes_ = 0;
};

}  // namespace http
