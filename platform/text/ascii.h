#pragma once

#include <string>
#include <string_view>

// ASCII-only character classes and text helpers: the wire forms this service reads (HTTP heads,
// URLs, JSON keys, rule files) define their letters, digits and blanks as ASCII bytes, whatever
// the process's locale says.
namespace ascii {

inline constexpr std::string_view kBlanks = " \t";              // HTTP's optional white space
inline constexpr std::string_view kWhitespace = " \t\r\n\v\f";  // what isspace() means in "C"

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }

constexpr char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// A token character of HTTP (RFC 9110 section 5.6.2): field names, methods, codings.
constexpr bool IsTokenChar(char c) {
  return IsAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The value of one hex digit of either case, or -1 when `c` is none.
constexpr int HexDigitValue(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  const char lower = ToLower(c);
  if (lower >= 'a' && lower <= 'f') {
    return lower - 'a' + 10;
  }
  return -1;
}

// `text` without the leading and trailing bytes that are in `what`.
constexpr std::string_view Trim(std::string_view text, std::string_view what = kBlanks) {
  const std::size_t begin = text.find_first_not_of(what);
  if (begin == std::string_view::npos) {
    return {};
  }
  return text.substr(begin, text.find_last_not_of(what) - begin + 1);
}

// Texts equal but for the case of ASCII letters.
constexpr bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) {
      return false;
    }
  }
  return true;
}

constexpr bool StartsWithFold(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualFold(text.substr(0, prefix.size()), prefix);
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = ToLower(c);
  }
  return out;
}

}  // namespace ascii
