/*
 * Percent-encodes query values and paths, and decodes both through one routine that differs only
 * in how it treats "+". A truncated or non-hex escape rejects the whole input instead of passing
 * through.
 */
#include "platform/encoding/query_escape.h"

#include "platform/text/ascii.h"

namespace encoding {
namespace {

bool IsUnreserved(char c) {
  return ascii::IsAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

void AppendPercent(std::string& out, unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kDigits[c >> 4]);
  out.push_back(kDigits[c & 0x0f]);
}

std::optional<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // A "%" needs two more characters: at i = size - 2 only one follows, so the text is refused.
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      const int high = ascii::HexDigitValue(text[i + 1]);
      const int low = ascii::HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      // The decoded byte is appended as it is, so "%2B" yields a literal "+" that is never turned
      // into a space.
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string QueryEscape(std::string_view text) {
  std::string out;
  // This assumes about one byte in four grows; more escapes only cost a reallocation.
  out.reserve(text.size() + text.size() / 4);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(ch)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      AppendPercent(out, c);
    }
  }
  return out;
}

std::optional<std::string> QueryUnescape(std::string_view text) { return Unescape(text, true); }

std::optional<std::string> PathUnescape(std::string_view text) { return Unescape(text, false); }

std::string EscapePath(std::string_view path) {
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // Unlike QueryEscape, a space here becomes "%20", not "+".
    if (IsUnreserved(ch) || std::string_view("$&+,/:;=@").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      AppendPercent(out, c);
    }
  }
  return out;
}

}  // namespace encoding
