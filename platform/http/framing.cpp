#include "platform/http/framing.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace http {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && IsSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsChunked(std::string_view coding) {
  constexpr std::string_view kChunked = "chunked";
  return std::equal(coding.begin(), coding.end(), kChunked.begin(), kChunked.end(),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == b;
                    });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') {
    return lower - 'a' + 10;
  }
  return -1;
}

}  // namespace

int FramingStatus(const std::vector<std::string_view>& transfer_codings, bool has_content_length,
                  unsigned version) {
  if (transfer_codings.empty()) {
    return 0;
  }
  // Either reading of such a message may be the one another hop chose.
  if (has_content_length || version < 11) {
    return 400;
  }
  std::vector<std::string_view> codings;
  for (std::string_view value : transfer_codings) {
    while (true) {
      const std::size_t comma = value.find(',');
      std::string_view element = value.substr(0, comma);
      element = Trim(element.substr(0, element.find(';')));
      if (!element.empty()) {
        codings.push_back(element);
      }
      if (comma == std::string_view::npos) {
        break;
      }
      value.remove_prefix(comma + 1);
    }
  }
  const auto chunked = std::count_if(codings.begin(), codings.end(), IsChunked);
  // Without `chunked` last, the body's end cannot be known.
  if (codings.empty() || !IsChunked(codings.back()) || chunked > 1) {
    return 400;
  }
  return codings.size() > 1 ? 501 : 0;
}

ChunkedFraming::Verdict ChunkedFraming::Follow(std::string_view bytes) {
  while (!bytes.empty() && verdict_ == Verdict::kMore) {
    if (state_ == State::kData) {
      const std::size_t skipped =
          static_cast<std::size_t>(std::min<std::uint64_t>(size_, bytes.size()));
      size_ -= skipped;
      bytes.remove_prefix(skipped);
      if (size_ == 0) {
        state_ = State::kDataCr;
      }
      continue;
    }
    verdict_ = Step(bytes.front());
    bytes.remove_prefix(1);
  }
  return verdict_;
}

ChunkedFraming::Verdict ChunkedFraming::Step(char byte) {
  switch (state_) {
    case State::kSizeFirst:
    case State::kSize: {
      if (++line_bytes_ > line_limit_) {
        return Verdict::kMalformed;
      }
      const int digit = HexValue(byte);
      if (digit >= 0) {
        if (size_ > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
          return Verdict::kMalformed;
        }
        size_ = size_ * 16 + static_cast<std::uint64_t>(digit);
        state_ = State::kSize;
        return Verdict::kMore;
      }
      if (state_ == State::kSizeFirst) {
        return Verdict::kMalformed;
      }
      if (byte == '\r') {
        state_ = State::kLineEnd;
        return Verdict::kMore;
      }
      if (byte == ';' || IsSpace(byte)) {
        state_ = State::kExtension;
        return Verdict::kMore;
      }
      return Verdict::kMalformed;
    }
    case State::kExtension:
      // The extension's own syntax is the parser's to check once the line is in.
      if (++line_bytes_ > line_limit_ || byte == '\n') {
        return Verdict::kMalformed;
      }
      if (byte == '\r') {
        state_ = State::kLineEnd;
      }
      return Verdict::kMore;
    case State::kLineEnd:
      if (byte != '\n') {
        return Verdict::kMalformed;
      }
      line_bytes_ = 0;
      state_ = size_ > 0 ? State::kData : State::kTrailerStart;
      return Verdict::kMore;
    case State::kData:
      return Verdict::kMore;  // skipped whole in Follow
    case State::kDataCr:
      state_ = State::kDataLf;
      return byte == '\r' ? Verdict::kMore : Verdict::kMalformed;
    case State::kDataLf:
      state_ = State::kSizeFirst;
      return byte == '\n' ? Verdict::kMore : Verdict::kMalformed;
    case State::kTrailerStart:
    case State::kTrailer:
      if (++trailer_bytes_ > line_limit_) {
        return Verdict::kTrailerTooLarge;
      }
      if (byte == '\n') {
        return Verdict::kMalformed;
      }
      if (byte == '\r') {
        state_ = state_ == State::kTrailerStart ? State::kEndLf : State::kTrailerLf;
      } else {
        state_ = State::kTrailer;
      }
      return Verdict::kMore;
    case State::kTrailerLf:
      state_ = State::kTrailerStart;
      return byte == '\n' ? Verdict::kMore : Verdict::kMalformed;
    case State::kEndLf:
      return byte == '\n' ? Verdict::kDone : Verdict::kMalformed;
  }
  return Verdict::kMalformed;
}

}  // namespace http
