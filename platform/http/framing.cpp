#include "platform/http/framing.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/text/ascii.h"

namespace http {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsChunked(std::string_view coding) { return ascii::EqualFold(coding, "chunked"); }

bool IsHostByte(char c) {
  // unreserved and sub-delims
  return ascii::IsAlnum(c) || std::string_view("-._~!$&'()*+,;=").find(c) != std::string_view::npos;
}

// How many bytes of `bytes` come before the first CR or LF.
std::size_t LineRun(std::string_view bytes) {
  std::size_t end = bytes.size();
  if (const void* cr = std::memchr(bytes.data(), '\r', end)) {
    end = static_cast<std::size_t>(static_cast<const char*>(cr) - bytes.data());
  }
  if (const void* lf = std::memchr(bytes.data(), '\n', end)) {
    end = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
  }
  return end;
}

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), ascii::IsDigit);
}

// A quoted string's text: HTAB, SP, VCHAR but `"` and `\`, obs-text.
bool IsQuotedText(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\t' || c == ' ' || (u >= 0x21 && u <= 0x7e && c != '"' && c != '\\') || u >= 0x80;
}

// What a backslash may escape: HTAB, SP, VCHAR, obs-text.
bool IsQuotable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\t' || c == ' ' || (u >= 0x21 && u != 0x7f);
}

}  // namespace

bool IsValidHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos || close == 1) {
      return false;
    }
    const std::string_view literal = host.substr(1, close - 1);
    if (!std::all_of(literal.begin(), literal.end(),
                     [](char c) { return IsHostByte(c) || c == ':'; })) {
      return false;
    }
    const std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return false;
    }
    port = rest.empty() ? rest : rest.substr(1);
    return IsDigits(port);
  }
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  for (std::size_t at = 0; at < host.size(); ++at) {
    if (host[at] == '%') {
      if (at + 2 >= host.size() || ascii::HexDigitValue(host[at + 1]) < 0 ||
          ascii::HexDigitValue(host[at + 2]) < 0) {
        return false;
      }
      at += 2;
    } else if (!IsHostByte(host[at])) {
      return false;
    }
  }
  return IsDigits(port);
}

int FramingStatus(const RequestHead& head) {
  // The request's target host must be the one every hop reads.
  if (head.hosts.size() > 1 || (head.hosts.empty() && head.version >= 11) ||
      (head.hosts.size() == 1 && !IsValidHost(head.hosts.front()))) {
    return 400;
  }
  if (head.transfer_codings.empty()) {
    return 0;
  }
  // Either reading of such a message may be the one another hop chose.
  if (head.has_content_length || head.version < 11) {
    return 400;
  }
  std::vector<std::string_view> codings;
  bool chunked_with_parameters = false;
  for (std::string_view value : head.transfer_codings) {
    while (true) {
      const std::size_t comma = value.find(',');
      const std::string_view element = value.substr(0, comma);
      const std::size_t semicolon = element.find(';');
      const std::string_view name = ascii::Trim(element.substr(0, semicolon));
      if (!name.empty()) {
        codings.push_back(name);
      }
      // `chunked` takes no parameters: one there is not understood.
      chunked_with_parameters =
          chunked_with_parameters || (IsChunked(name) && semicolon != std::string_view::npos);
      if (comma == std::string_view::npos) {
        break;
      }
      value.remove_prefix(comma + 1);
    }
  }
  const auto chunked = std::count_if(codings.begin(), codings.end(), IsChunked);
  // Without `chunked` last, the body's end cannot be known.
  if (codings.empty() || !IsChunked(codings.back()) || chunked > 1 || chunked_with_parameters) {
    return 400;
  }
  return codings.size() > 1 ? 501 : 0;
}

FramingVerdict HeadFraming::Follow(std::string_view& bytes) {
  while (!bytes.empty() && verdict_ == FramingVerdict::kMore) {
    if (line_bytes_ > 0 && !after_cr_) {
      // Within a line only its length counts: skipped up to its end, or to the byte past the
      // field or head limit, which Step refuses.
      const std::size_t line_room =
          request_line_ ? bytes.size() : kMaxFieldLine - std::min(line_bytes_, kMaxFieldLine);
      const std::size_t head_room = head_limit_ - std::min(head_bytes_, head_limit_);
      const std::size_t run = std::min({LineRun(bytes), line_room, head_room});
      if (run > 0) {
        line_bytes_ += run;
        head_bytes_ += run;
        bytes.remove_prefix(run);
        continue;
      }
    }
    verdict_ = Step(bytes.front());
    if (verdict_ == FramingVerdict::kMore || verdict_ == FramingVerdict::kDone) {
      bytes.remove_prefix(1);
    }
  }
  return verdict_;
}

FramingVerdict HeadFraming::Step(char byte) {
  // The bytes of an empty line before the request line are not the head's.
  const bool before_request = request_line_ && line_bytes_ == 0 && (after_cr_ || byte == '\r');
  if (!before_request && ++head_bytes_ > head_limit_) {
    return FramingVerdict::kFieldsTooLarge;
  }
  if (after_cr_) {
    if (byte != '\n') {
      return FramingVerdict::kMalformed;
    }
    after_cr_ = false;
    if (line_bytes_ > 0) {
      request_line_ = false;
      line_bytes_ = 0;
      return FramingVerdict::kMore;
    }
    if (!request_line_) {
      return FramingVerdict::kDone;  // the empty line that ends the head
    }
    return ++empty_lines_ > kMaxEmptyLinesBeforeRequest ? FramingVerdict::kMalformed
                                                        : FramingVerdict::kMore;
  }
  if (byte == '\r') {
    after_cr_ = true;
    return FramingVerdict::kMore;
  }
  if (byte == '\n' || (line_bytes_ == 0 && IsBlank(byte))) {
    return FramingVerdict::kMalformed;
  }
  if (++line_bytes_ > kMaxFieldLine && !request_line_) {
    return FramingVerdict::kFieldsTooLarge;
  }
  return FramingVerdict::kMore;
}

FramingVerdict ChunkedFraming::Follow(std::string_view& bytes, ChunkSink* sink) {
  // Where this call's trailer bytes begin: they are handed on in one piece at its end.
  const char* trailers = nullptr;
  while (!bytes.empty() && verdict_ == FramingVerdict::kMore) {
    if (state_ == State::kData) {
      const std::size_t piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(size_, bytes.size()));
      if (sink != nullptr && !sink->Data(bytes.substr(0, piece))) {
        break;
      }
      size_ -= piece;
      bytes.remove_prefix(piece);
      if (size_ == 0) {
        state_ = State::kDataCr;
      }
      continue;
    }
    if (trailers == nullptr && InTrailers()) {
      trailers = bytes.data();
    }
    verdict_ = Step(bytes.front());
    if (verdict_ == FramingVerdict::kMore || verdict_ == FramingVerdict::kDone) {
      bytes.remove_prefix(1);
    }
  }
  if (sink != nullptr && trailers != nullptr && bytes.data() != trailers) {
    sink->Trailers(std::string_view(trailers, static_cast<std::size_t>(bytes.data() - trailers)));
  }
  return verdict_;
}

// The states of a chunked body and the bytes that lead from one to the next; a state's own
// loop is in parentheses, and a byte that neither takes is refused (400). WS is SP or HTAB,
// tchar a token character, a quotable byte HTAB, SP, VCHAR or obs-text.
//
//   chunk line
//     kSizeFirst --HEX--> kSize (HEX)            kSize, kToken and kAfterQuoted leave alike:
//                                                   --CR-->  kLineEnd
//                                                   --WS-->  kBeforeSemicolon (WS) --";"--+
//                                                   --";"--> kBeforeName <----------------+
//     kBeforeName (WS) --tchar--> kName (tchar)
//     kName --CR--> kLineEnd
//     kName --WS--> kAfterName (WS)
//     kName, kAfterName --";"--> kBeforeName
//     kName, kAfterName --"="--> kBeforeValue (WS)
//     kBeforeValue --tchar--> kToken (tchar)
//     kBeforeValue --DQUOTE--> kQuoted (qdtext) --DQUOTE--> kAfterQuoted
//                                 |      ^
//                                "\"    quotable
//                                 v      |
//                               kQuotedPair
//     kLineEnd --LF--> kData when the size is not 0, else kTrailerStart
//   chunk data
//     kData --the size's bytes--> kDataCr --CR--> kDataLf --LF--> kSizeFirst
//   trailer section
//     kTrailerStart --a field line's first byte--> kTrailer (field bytes) --CR--> kTrailerLf
//     kTrailerLf --LF--> kTrailerStart
//     kTrailerStart --CR--> kEndLf --LF--> done

FramingVerdict ChunkedFraming::Step(char byte) {
  switch (state_) {
    case State::kSizeFirst:
    case State::kSize: {
      if (++line_bytes_ > line_limit_) {
        return FramingVerdict::kMalformed;
      }
      const int digit = ascii::HexDigitValue(byte);
      if (digit >= 0) {
        if (size_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
          return FramingVerdict::kMalformed;
        }
        size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
        // Refused at the digit that takes the body past its limit, before its line ends.
        if (size_ > body_limit_ - body_bytes_) {
          return FramingVerdict::kTooLarge;
        }
        state_ = State::kSize;
        return FramingVerdict::kMore;
      }
      if (state_ == State::kSizeFirst) {
        return FramingVerdict::kMalformed;
      }
      return Extension(byte);
    }
    case State::kBeforeSemicolon:
    case State::kBeforeName:
    case State::kName:
    case State::kAfterName:
    case State::kBeforeValue:
    case State::kToken:
    case State::kQuoted:
    case State::kQuotedPair:
    case State::kAfterQuoted:
      if (++line_bytes_ > line_limit_) {
        return FramingVerdict::kMalformed;
      }
      return Extension(byte);
    case State::kLineEnd:
      if (byte != '\n') {
        return FramingVerdict::kMalformed;
      }
      line_bytes_ = 0;
      body_bytes_ += size_;
      state_ = size_ > 0 ? State::kData : State::kTrailerStart;
      return FramingVerdict::kMore;
    case State::kData:
      return FramingVerdict::kMore;  // skipped whole in Follow
    case State::kDataCr:
      state_ = State::kDataLf;
      return byte == '\r' ? FramingVerdict::kMore : FramingVerdict::kMalformed;
    case State::kDataLf:
      state_ = State::kSizeFirst;
      return byte == '\n' ? FramingVerdict::kMore : FramingVerdict::kMalformed;
    case State::kTrailerStart:
    case State::kTrailer:
      if (++trailer_bytes_ > line_limit_) {
        return FramingVerdict::kFieldsTooLarge;
      }
      // A line that begins with white space would fold into the one before.
      if (byte == '\n' || (state_ == State::kTrailerStart && IsBlank(byte))) {
        return FramingVerdict::kMalformed;
      }
      if (byte == '\r') {
        state_ = state_ == State::kTrailerStart ? State::kEndLf : State::kTrailerLf;
        return FramingVerdict::kMore;
      }
      if (++line_bytes_ > kMaxFieldLine) {
        return FramingVerdict::kFieldsTooLarge;
      }
      state_ = State::kTrailer;
      return FramingVerdict::kMore;
    case State::kTrailerLf:
      state_ = State::kTrailerStart;
      line_bytes_ = 0;
      return byte == '\n' ? FramingVerdict::kMore : FramingVerdict::kMalformed;
    case State::kEndLf:
      return byte == '\n' ? FramingVerdict::kDone : FramingVerdict::kMalformed;
  }
  return FramingVerdict::kMalformed;
}

// One byte of a chunk line after its size: extensions, each `BWS ";" BWS name [BWS "=" BWS
// (token / quoted-string)]`, then CR.
FramingVerdict ChunkedFraming::Extension(char byte) {
  auto to = [this](State next) {
    state_ = next;
    return FramingVerdict::kMore;
  };
  switch (state_) {
    case State::kSize:
    case State::kToken:
    case State::kAfterQuoted:
      if (state_ == State::kToken && ascii::IsTokenChar(byte)) {
        return FramingVerdict::kMore;
      }
      if (byte == '\r') {
        return to(State::kLineEnd);
      }
      if (byte == ';') {
        return to(State::kBeforeName);
      }
      return IsBlank(byte) ? to(State::kBeforeSemicolon) : FramingVerdict::kMalformed;
    case State::kBeforeSemicolon:
      if (IsBlank(byte)) {
        return FramingVerdict::kMore;
      }
      return byte == ';' ? to(State::kBeforeName) : FramingVerdict::kMalformed;
    case State::kBeforeName:
      if (IsBlank(byte)) {
        return FramingVerdict::kMore;
      }
      return ascii::IsTokenChar(byte) ? to(State::kName) : FramingVerdict::kMalformed;
    case State::kName:
      if (ascii::IsTokenChar(byte)) {
        return FramingVerdict::kMore;
      }
      if (byte == '\r') {
        return to(State::kLineEnd);
      }
      [[fallthrough]];
    case State::kAfterName:
      if (IsBlank(byte)) {
        return to(State::kAfterName);
      }
      if (byte == ';') {
        return to(State::kBeforeName);
      }
      return byte == '=' ? to(State::kBeforeValue) : FramingVerdict::kMalformed;
    case State::kBeforeValue:
      if (IsBlank(byte)) {
        return FramingVerdict::kMore;
      }
      if (byte == '"') {
        return to(State::kQuoted);
      }
      return ascii::IsTokenChar(byte) ? to(State::kToken) : FramingVerdict::kMalformed;
    case State::kQuoted:
      if (byte == '"') {
        return to(State::kAfterQuoted);
      }
      if (byte == '\\') {
        return to(State::kQuotedPair);
      }
      return IsQuotedText(byte) ? FramingVerdict::kMore : FramingVerdict::kMalformed;
    case State::kQuotedPair:
      return IsQuotable(byte) ? to(State::kQuoted) : FramingVerdict::kMalformed;
    default:
      return FramingVerdict::kMalformed;
  }
}

}  // namespace http
