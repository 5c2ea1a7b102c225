#pragma once

// How a request is delimited, checked strictly: a message that two readers could split
// differently is refused, never guessed at. The request reader (request_reader.h) reads a
// request by these checks alone, byte by byte, so that its verdict does not depend on how the
// bytes were split into reads.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace http {

// The longest field line (name, colon, value) read; the response fields' store counts a name and
// a value in 16 bits, and a request's fields are held to the same bound.
constexpr std::size_t kMaxFieldLine = 65533;

// Empty lines (CRLF) before a request line that are ignored: some clients send one after a body.
constexpr int kMaxEmptyLinesBeforeRequest = 2;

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

// Follows a request head as it arrives and finds its end: a head (request line to the empty line
// that ends it) longer than `head_limit`, or a field line longer than kMaxFieldLine, gets 431 at
// its first byte past the bound; a line not ended by CRLF, a bare CR, a line that begins with
// white space (obsolete line folding), or a third empty line before the request line gets 400.
// Bytes are never held: only counted.
class HeadFraming {
 public:
  explicit HeadFraming(std::size_t head_limit) : head_limit_(head_limit) {}

  // Follows the front of `bytes`, the head's bytes after those of earlier calls, and removes what
  // it passed: all of them, or those before the first refused one, or on kDone those up to the
  // end of the head. Once the verdict is other than kMore it stays.
  FramingVerdict Follow(std::string_view& bytes);

  // The bytes of the empty lines before the request line: the head follows them.
  std::size_t empty_line_bytes() const { return 2 * static_cast<std::size_t>(empty_lines_); }
  // The head's bytes passed so far, the empty lines before it not counted.
  std::size_t head_bytes() const { return head_bytes_; }

 private:
  FramingVerdict Step(char byte);

  std::size_t head_limit_;
  FramingVerdict verdict_ = FramingVerdict::kMore;
  bool request_line_ = true;  // the first line: as long as the head limit allows
  bool after_cr_ = false;
  int empty_lines_ = 0;
  std::size_t line_bytes_ = 0;
  std::size_t head_bytes_ = 0;
};

// Where ChunkedFraming hands the bytes it passes that are a request's content.
class ChunkSink {
 public:
  // A piece of chunk data; false stops the framing before it (the body has no room for it).
  virtual bool Data(std::string_view piece) = 0;
  // A piece of the trailer section, its lines and the empty line that ends it, in order.
  virtual void Trailers(std::string_view piece) = 0;

 protected:
  ~ChunkSink() = default;
};

// Follows a chunked body as it arrives, so that a malformed chunk line (its extensions by their
// grammar, quoted strings included) is refused as soon as its first wrong byte is in, instead of
// waiting for a line end that never comes.
class ChunkedFraming {
 public:
  // `line_limit` bounds each chunk line, and the trailer section as a whole (whose lines are
  // also bounded by kMaxFieldLine); `body_limit` the sum of the chunk sizes.
  ChunkedFraming(std::size_t line_limit, std::uint64_t body_limit)
      : line_limit_(line_limit), body_limit_(body_limit) {}

  // As HeadFraming::Follow, for the body's bytes; the chunk data and trailers it passes go to
  // `sink` when there is one. When the sink refuses a piece of data, the verdict is kMore and
  // that piece is left at the front of `bytes`.
  FramingVerdict Follow(std::string_view& bytes, ChunkSink* sink = nullptr);

 private:
  // The states are drawn in framing.cpp, above Step.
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
    kTrailerStart,  // a trailer line's first byte, or the CR of the empty line ending them
    kTrailer,
    kTrailerLf,
    kEndLf,
  };

  FramingVerdict Step(char byte);
  FramingVerdict Extension(char byte);
  bool InTrailers() const { return state_ >= State::kTrailerStart; }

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
