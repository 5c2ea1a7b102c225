#include "platform/useragent/pattern.h"

#include "platform/text/ascii.h"

namespace useragent {
namespace {

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

// Where the character class opened at `open` ends (the index of its "]"), or npos. A "]" right
// after "[" or "[^" is a member, not the end.
size_t ClassEnd(std::string_view p, size_t open) {
  size_t i = open + 1;
  if (i < p.size() && p[i] == '^') {
    ++i;
  }
  if (i < p.size() && p[i] == ']') {
    ++i;
  }
  for (; i < p.size(); ++i) {
    if (p[i] == '\\') {
      ++i;
    } else if (p[i] == ']') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Whether the "}" at `close` ends a counted repeat such as {2} or {1,3}.
bool ClosesCount(std::string_view p, size_t close) {
  size_t open = p.rfind('{', close);
  if (open == std::string_view::npos || open + 1 == close || (open > 0 && p[open - 1] == '\\')) {
    return false;
  }
  for (size_t i = open + 1; i < close; ++i) {
    if (!ascii::IsDigit(p[i]) && p[i] != ',') {
      return false;
    }
  }
  return ascii::IsDigit(p[open + 1]);
}

// The group openings that have no RE2 meaning, by their text after "(".
struct Unsupported {
  std::string_view opening;
  const char* reason;
};
constexpr Unsupported kUnsupportedGroups[] = {
    {"?<=", "lookbehind"},        {"?<!", "negative lookbehind"}, {"?=", "lookahead"},
    {"?!", "negative lookahead"}, {"?>", "atomic group"},         {"?|", "branch reset group"},
};

}  // namespace

std::variant<std::string, Untranslatable> TranslatePattern(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool group_opened = false;  // the previous character was an unescaped "("
  for (size_t i = 0; i < p.size(); ++i) {
    char c = p[i];
    bool after_open = group_opened;
    group_opened = false;
    if (c == '\\' && i + 1 < p.size()) {
      char next = p[i + 1];
      if (next >= '1' && next <= '9') {
        return Untranslatable{"backreference"};
      }
      if (next == 'k' && i + 2 < p.size() && (p[i + 2] == '<' || p[i + 2] == '{')) {
        return Untranslatable{"named backreference"};
      }
      out += next == 'Z' ? std::string_view("\\z") : p.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '[') {
      size_t end = ClassEnd(p, i);
      if (end == std::string_view::npos) {
        out.append(p.substr(i));  // unbalanced: RE2 reports it
        break;
      }
      out.append(p.substr(i, end - i + 1));
      i = end;
      continue;
    }
    if (c == '(') {
      for (const Unsupported& u : kUnsupportedGroups) {
        if (StartsWith(p, i + 1, u.opening)) {
          return Untranslatable{u.reason};
        }
      }
      if (StartsWith(p, i + 1, "?<")) {
        out += "(?P<";
        i += 2;
        continue;
      }
      group_opened = true;
    }
    bool quantifier =
        c == '*' || c == '+' || (c == '}' && ClosesCount(p, i)) || (c == '?' && !after_open);
    if (quantifier && i + 1 < p.size() && p[i + 1] == '+') {
      return Untranslatable{"possessive quantifier"};
    }
    out += c;
  }
  return out;
}

}  // namespace useragent
