#include "platform/json/syntax_error.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The byte taken as the code point U+0000..U+00FF and quoted: printable characters as they are
// (in UTF-8), the rest as escapes.
std::string QuoteChar(unsigned char c) {
  if (c == '\'') {
    return "'\\''";
  }
  if (c == '"') {
    return "'\"'";
  }
  std::string out = "'";
  switch (c) {
    case '\a':
      out += "\\a";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\v':
      out += "\\v";
      break;
    case '\\':
      out += "\\\\";
      break;
    default:
      if (c < 0x20 || c == 0x7F) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else if (c < 0x7F) {
        out += static_cast<char>(c);
      } else if (c < 0xA1 || c == 0xAD) {  // C1 controls, no-break space, soft hyphen
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
  }
  out += "'";
  return out;
}

}  // namespace

std::string SyntaxErrorText(unsigned char c, std::string_view context) {
  std::string out = "invalid character ";
  out += QuoteChar(c);
  out += ' ';
  out.append(context);
  return out;
}

}  // namespace json
