#include "platform/json/writer.h"

#include <array>
#include <charconv>
#include <cmath>

#include "platform/json/utf8.h"

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out.append("\\u");
  out.push_back(kHex[(code >> 12) & 15]);
  out.push_back(kHex[(code >> 8) & 15]);
  out.push_back(kHex[(code >> 4) & 15]);
  out.push_back(kHex[code & 15]);
}

// Escapes one ASCII byte that may not stand raw in the output; false when it may.
bool AppendAsciiEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return true;
    case '\\':
      out.append("\\\\");
      return true;
    case '\b':
      out.append("\\b");
      return true;
    case '\f':
      out.append("\\f");
      return true;
    case '\n':
      out.append("\\n");
      return true;
    case '\r':
      out.append("\\r");
      return true;
    case '\t':
      out.append("\\t");
      return true;
    case '<':
    case '>':
    case '&':
      AppendUnicodeEscape(out, c);
      return true;
    default:
      if (c < 0x20) {
        AppendUnicodeEscape(out, c);
        return true;
      }
      return false;
  }
}

// Bytes that stand for themselves in a text: printable ASCII but the quote, the backslash and
// the HTML-sensitive < > &.
constexpr std::array<bool, 256> kStandsRaw = [] {
  std::array<bool, 256> raw{};
  for (int c = 0x20; c < 0x80; ++c) {
    raw[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
  return raw;
}();

// Matches E2 80 A8 (U+2028) and E2 80 A9 (U+2029). The size check guarantees that all three bytes
// exist.
bool IsLineOrParagraphSeparator(std::string_view s, size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 &&
         static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[i + 2]) == 0xA8 ||
          static_cast<unsigned char>(s[i + 2]) == 0xA9);
}

}  // namespace

void AppendJsonFloat(std::string& out, double v) {
  // Shortest round-trip digits come from the scientific form; the plain form is laid out from
  // them, so large whole numbers end in zeros rather than in the exact binary expansion.
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly, e.g. 1.5e+00
  // or 1e+21.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  const double a = std::fabs(v);
  // Outside 1e-6..1e21 the scientific text is kept, except that a leading zero in a negative
  // exponent is dropped. 1e-07 becomes 1e-7, while 1e+21 stays as written.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    const size_t n = sci.size();
    out.append(sci.substr(0, n >= 4 && sci[n - 3] == '-' && sci[n - 2] == '0' ? n - 2 : n));
    if (n >= 4 && sci[n - 3] == '-' && sci[n - 2] == '0') {
      out.push_back(sci[n - 1]);  // e-07 -> e-7
    }
    return;
  }
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  // The mantissa digits without the point: 1.2345e+02 gives 12345 and exponent 2.
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (exp_text.front() == '+') {
    exp_text.remove_prefix(1);
  }
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  // -0 comes out as -0, because its sign was already written above.
  if (v == 0) {
    out.push_back('0');
    return;
  }
  // Example: 12345 with exponent 2 gives int_len 3 and the text 123.45. 1.5e+03 gives digits 15
  // and int_len 4, padded to 1500.
  if (exp >= 0) {
    const auto int_len = static_cast<size_t>(exp) + 1;
    if (digits.size() <= int_len) {
      out.append(digits);
      out.append(int_len - digits.size(), '0');
    } else {
      out.append(digits, 0, int_len);
      out.push_back('.');
      out.append(digits, int_len, std::string::npos);
    }
  } else {
    // Example: 1.5e-03 writes 0., then two zeros, then 15, giving 0.0015.
    out.append("0.");
    out.append(static_cast<size_t>(-exp - 1), '0');
    out.append(digits);
  }
}

void Writer::Int(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::Uint(uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::Double(double v) {
  // Only the first non-finite value names the failure. Writing null keeps the output well-formed
  // so that encoding can go on.
  if (!std::isfinite(v)) {
    if (failure_.empty()) {
      failure_ = std::string("json: unsupported value: ") +
                 (std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
    }
    out_.append("null");
    return;
  }
  AppendJsonFloat(out_, v);
}

void Writer::String(std::string_view s) {
  out_.push_back('"');
  size_t run = 0;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Printable ASCII stays in the pending run, which is appended in one piece when it is broken
    // or when the text ends.
    if (kStandsRaw[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out_.append(s.data() + run, i - run);
      AppendAsciiEscape(out_, c);
      run = ++i;
      continue;
    }
    const size_t len = ValidUtf8SequenceLength(s, i);
    if (len == 0) {
      out_.append(s.data() + run, i - run);
      out_.append("\\ufffd");
      run = ++i;
      continue;
    }
    // Checking the length first means only a complete valid sequence is tested for the separators.
    if (len == 3 && IsLineOrParagraphSeparator(s, i)) {
      out_.append(s.data() + run, i - run);
      out_.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 3;
      run = i;
      continue;
    }
    // Other valid multi-byte sequences stay raw as part of the run.
    i += len;
  }
  out_.append(s.data() + run, s.size() - run);
  out_.push_back('"');
}

void Writer::Raw(std::string_view text) {
  // Tracks whether the scan is inside a string literal, so that whitespace is dropped only outside
  // strings.
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // An escape pair is copied whole, so an escaped quote does not end the string.
      if (c == '\\' && i + 1 < text.size()) {
        out_.push_back(c);
        out_.push_back(text[++i]);
        continue;
      }
      if (c == '"') {
        in_string = false;
      }
    } else {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        continue;
      }
      if (c == '"') {
        in_string = true;
      }
    }
    if (c == '<' || c == '>' || c == '&') {
      AppendUnicodeEscape(out_, static_cast<unsigned char>(c));
    } else if (IsLineOrParagraphSeparator(text, i)) {
      out_.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      out_.push_back(c);
    }
  }
}

}  // namespace json
