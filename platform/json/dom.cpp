#include "platform/json/dom.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "platform/json/syntax_error.h"
#include "platform/json/utf8.h"
#include "platform/text/ascii.h"

namespace json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The four hex digits at p (p + 4 <= end), or -1 when one is not a hex digit.
int Hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int d = ascii::HexDigitValue(p[i]);
    if (d < 0) {
      return -1;
    }
    v = (v << 4) | d;
  }
  return v;
}

// Relaxed: set once before the threads that parse start.
std::atomic<size_t> max_depth{kDefaultMaxDepth};

}  // namespace

void SetMaxDepth(size_t depth) { max_depth.store(depth, std::memory_order_relaxed); }

size_t MaxDepth() { return max_depth.load(std::memory_order_relaxed); }

// Builds the node tree in one pass over the bytes, with an explicit stack of open containers
// instead of recursion, so hostile nesting costs heap (bounded by the depth limit), not stack.
class DocBuilder {
 public:
  DocBuilder(std::string_view src, Doc::Mode mode, Doc& doc)
      : begin_(src.data()),
        p_(src.data()),
        end_(src.data() + src.size()),
        mode_(mode),
        max_depth_(MaxDepth()),
        doc_(doc) {}

  std::optional<Error> Run() {
    if (ParseValueTree() && mode_ == Doc::Mode::WholeText) {
      SkipSpace();
      if (p_ != end_) {
        Fail(*p_, "after top-level value");
      }
    }
    return std::move(error_);
  }

 private:
  struct Open {
    uint32_t node;
    uint32_t last_child;
    bool object;
  };

  uint32_t Offset(const char* p) const { return static_cast<uint32_t>(p - begin_); }

  void SkipSpace() {
    while (p_ != end_ && IsSpace(*p_)) {
      ++p_;
    }
  }

  bool Fail(char c, std::string_view context) {
    error_ = Error{SyntaxErrorText(static_cast<unsigned char>(c), context)};
    return false;
  }

  // The input ended where more was needed. A whole text is judged as if a space followed (so a
  // cut number or escape names the space); a first value only says the input ended.
  bool FailAtEnd(std::string_view context_if_space_is_wrong = {}) {
    if (mode_ == Doc::Mode::FirstValue) {
      const std::string_view all(begin_, static_cast<size_t>(end_ - begin_));
      error_ = Error{all.find_first_not_of(" \t\r\n") == std::string_view::npos ? "EOF"
                                                                                : "unexpected EOF"};
      return false;
    }
    if (!context_if_space_is_wrong.empty()) {
      return Fail(' ', context_if_space_is_wrong);
    }
    error_ = Error{"unexpected end of JSON input"};
    return false;
  }

  Node& Add(Kind kind) {
    const auto index = static_cast<uint32_t>(doc_.nodes_.size());
    Node& n = doc_.nodes_.emplace_back();
    n.kind = kind;
    n.raw_begin = Offset(p_);
    if (has_key_) {
      n.key_off = key_off_;
      n.key_len = key_len_;
      has_key_ = false;
    }
    if (!open_.empty()) {
      Open& parent = open_.back();
      if (parent.last_child == 0) {
        doc_.nodes_[parent.node].first_child = index;
      } else {
        doc_.nodes_[parent.last_child].next = index;
      }
      parent.last_child = index;
    }
    return n;
  }

  // Walks the whole first value; false with error_ set on a syntax error.
  bool ParseValueTree() {
    bool need_value = true;
    for (;;) {
      if (need_value) {
        SkipSpace();
        if (p_ == end_) {
          return FailAtEnd();
        }
        const char c = *p_;
        if (c == '{' || c == '[') {
          if (open_.size() >= max_depth_) {
            return Fail(c, "exceeded max depth");
          }
          const bool object = c == '{';
          Add(object ? Kind::Object : Kind::Array);
          open_.push_back({static_cast<uint32_t>(doc_.nodes_.size() - 1), 0, object});
          doc_.depth_ = std::max(doc_.depth_, open_.size());
          ++p_;
          SkipSpace();
          if (p_ != end_ && *p_ == (object ? '}' : ']')) {
            ++p_;
            Close();
            need_value = false;
          } else if (object && !ParseKey()) {
            return false;
          }
          continue;
        }
        if (!ParseScalar(c)) {
          return false;
        }
        need_value = false;
      }
      if (open_.empty()) {
        return true;
      }
      SkipSpace();
      if (p_ == end_) {
        return FailAtEnd();
      }
      const char c = *p_;
      const bool object = open_.back().object;
      if (c == ',') {
        ++p_;
        if (object) {
          SkipSpace();
          if (!ParseKey()) {
            return false;
          }
        }
        need_value = true;
      } else if (c == (object ? '}' : ']')) {
        ++p_;
        Close();
      } else {
        return Fail(c, object ? "after object key:value pair" : "after array element");
      }
    }
  }

  void Close() {
    doc_.nodes_[open_.back().node].raw_end = Offset(p_);
    open_.pop_back();
  }

  // A member's key and its colon; p_ stands on the first byte after any whitespace.
  bool ParseKey() {
    if (p_ == end_) {
      return FailAtEnd();
    }
    if (*p_ != '"') {
      return Fail(*p_, "looking for beginning of object key string");
    }
    ++p_;
    key_off_ = static_cast<uint32_t>(doc_.buf_.size());
    if (!ParseStringBody()) {
      return false;
    }
    key_len_ = static_cast<uint32_t>(doc_.buf_.size()) - key_off_;
    has_key_ = true;
    SkipSpace();
    if (p_ == end_) {
      return FailAtEnd();
    }
    if (*p_ != ':') {
      return Fail(*p_, "after object key");
    }
    ++p_;
    return true;
  }

  bool ParseScalar(char c) {
    switch (c) {
      case '"': {
        Node& n = Add(Kind::String);
        ++p_;
        n.text_off = static_cast<uint32_t>(doc_.buf_.size());
        if (!ParseStringBody()) {
          return false;
        }
        // Add() may not run between here and the node's use: `n` stays valid.
        n.text_len = static_cast<uint32_t>(doc_.buf_.size()) - n.text_off;
        n.raw_end = Offset(p_);
        return true;
      }
      case 't':
        return ParseLiteral("true", Kind::Bool, true);
      case 'f':
        return ParseLiteral("false", Kind::Bool, false);
      case 'n':
        return ParseLiteral("null", Kind::Null, false);
      default:
        if (c == '-' || ascii::IsDigit(c)) {
          return ParseNumber();
        }
        return Fail(c, "looking for beginning of value");
    }
  }

  bool ParseLiteral(std::string_view word, Kind kind, bool value) {
    const char* start = p_;
    for (size_t i = 1; i < word.size(); ++i) {
      const char* at = start + i;
      if (at == end_ || *at != word[i]) {
        std::string context = "in literal ";
        context.append(word);
        context.append(" (expecting '");
        context.push_back(word[i]);
        context.append("')");
        p_ = at;
        return at == end_ ? FailAtEnd(context) : Fail(*at, context);
      }
    }
    Node& n = Add(kind);
    n.boolean = value;
    p_ = start + word.size();
    n.raw_end = Offset(p_);
    return true;
  }

  // The number grammar only; its value is judged by the member that reads it, so a literal too
  // large for any type still parses.
  bool ParseNumber() {
    const char* start = p_;
    const char* q = p_;
    if (*q == '-') {
      ++q;
      if (q == end_) {
        return FailAtEnd("in numeric literal");
      }
    }
    if (*q == '0') {
      ++q;
    } else if (ascii::IsDigit(*q)) {
      while (q != end_ && ascii::IsDigit(*q)) {
        ++q;
      }
    } else {
      return Fail(*q, "in numeric literal");
    }
    if (q != end_ && *q == '.') {
      ++q;
      if (q == end_ || !ascii::IsDigit(*q)) {
        return q == end_ ? FailAtEnd("after decimal point in numeric literal")
                         : Fail(*q, "after decimal point in numeric literal");
      }
      while (q != end_ && ascii::IsDigit(*q)) {
        ++q;
      }
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) {
        ++q;
      }
      if (q == end_ || !ascii::IsDigit(*q)) {
        return q == end_ ? FailAtEnd("in exponent of numeric literal")
                         : Fail(*q, "in exponent of numeric literal");
      }
      while (q != end_ && ascii::IsDigit(*q)) {
        ++q;
      }
    }
    Node& n = Add(Kind::Number);
    n.text_off = static_cast<uint32_t>(doc_.buf_.size());
    doc_.buf_.append(start, q);
    n.text_len = static_cast<uint32_t>(q - start);
    p_ = q;
    n.raw_end = Offset(p_);
    return true;
  }

  // Decodes a string's content into the document's buffer, up to and past its closing quote:
  // escapes resolved, each byte that starts no valid UTF-8 sequence and each unpaired surrogate
  // escape replaced by U+FFFD.
  bool ParseStringBody() {
    std::string& out = doc_.buf_;
    const char* run = p_;
    const char* q = p_;
    for (;;) {
      if (q == end_) {
        p_ = q;
        return FailAtEnd();
      }
      const auto c = static_cast<unsigned char>(*q);
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        ++q;
        continue;
      }
      if (c == '"') {
        out.append(run, q);
        p_ = q + 1;
        return true;
      }
      if (c < 0x20) {
        p_ = q;
        return Fail(static_cast<char>(c), "in string literal");
      }
      if (c >= 0x80) {
        const size_t at = static_cast<size_t>(q - begin_);
        const size_t len = ValidUtf8SequenceLength(
            std::string_view(begin_, static_cast<size_t>(end_ - begin_)), at);
        if (len > 0) {
          q += len;
          continue;
        }
        out.append(run, q);
        out.append("\xEF\xBF\xBD");
        run = ++q;
        continue;
      }
      // A backslash.
      out.append(run, q);
      ++q;
      if (q == end_) {
        p_ = q;
        return FailAtEnd("in string escape code");
      }
      const char e = *q++;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!ParseUnicodeEscape(q)) {
            return false;
          }
          break;
        default:
          p_ = q - 1;
          return Fail(e, "in string escape code");
      }
      run = q;
    }
  }

  // After "\u": four hex digits, and a second escape when they name a high surrogate that it
  // completes; an unpaired surrogate becomes U+FFFD.
  bool ParseUnicodeEscape(const char*& q) {
    for (int i = 0; i < 4; ++i) {
      if (q + i == end_) {
        p_ = q + i;
        return FailAtEnd("in \\u hexadecimal character escape");
      }
      if (ascii::HexDigitValue(q[i]) < 0) {
        p_ = q + i;
        return Fail(q[i], "in \\u hexadecimal character escape");
      }
    }
    unsigned cp = static_cast<unsigned>(Hex4(q));
    q += 4;
    if (cp >= 0xD800 && cp < 0xE000) {
      const bool paired = cp < 0xDC00 && end_ - q >= 6 && q[0] == '\\' && q[1] == 'u';
      const int low = paired ? Hex4(q + 2) : -1;
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<unsigned>(low) - 0xDC00);
        q += 6;
      } else {
        cp = 0xFFFD;
      }
    }
    AppendCodePoint(doc_.buf_, cp);
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  const Doc::Mode mode_;
  const size_t max_depth_;
  Doc& doc_;
  std::vector<Open> open_;
  std::optional<Error> error_;
  uint32_t key_off_ = 0, key_len_ = 0;
  bool has_key_ = false;
};

std::optional<Error> Doc::Parse(std::string_view src, Mode mode, Doc& out) {
  out.src_ = src;
  out.nodes_.clear();
  out.buf_.clear();
  out.depth_ = 0;
  if (src.size() >= std::numeric_limits<uint32_t>::max()) {
    return Error{"json: document too large"};
  }
  out.nodes_.reserve(src.size() / 8 + 4);
  out.buf_.reserve(src.size());
  return DocBuilder(src, mode, out).Run();
}

}  // namespace json
