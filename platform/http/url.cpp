#include "platform/http/url.h"

#include <cctype>
#include <vector>

#include "platform/encoding/hex.h"

namespace http {
namespace {

std::optional<std::string> Unescape(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      int high = encoding::HexDigitValue(text[i + 1]);
      int low = encoding::HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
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

void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

bool IsUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string Values::Get(std::string_view key) const {
  auto found = entries.find(key);
  return found == entries.end() || found->second.empty() ? std::string() : found->second.front();
}

bool Values::Has(std::string_view key) const { return entries.find(key) != entries.end(); }

std::optional<std::string> QueryUnescape(std::string_view text) { return Unescape(text, true); }

std::optional<std::string> PathUnescape(std::string_view text) { return Unescape(text, false); }

std::string EscapePath(std::string_view path) {
  std::string out;
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c) || std::string_view("$&+,/:;=@").find(ch) != std::string_view::npos) {
      out += ch;
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

Values ParseQuery(std::string_view raw_query) {
  Values values;
  while (!raw_query.empty()) {
    size_t amp = raw_query.find('&');
    std::string_view pair = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) {
      continue;
    }
    size_t equals = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, equals));
    auto value = QueryUnescape(equals == std::string_view::npos ? std::string_view()
                                                                : pair.substr(equals + 1));
    if (!key || !value) {
      continue;
    }
    values.entries[*key].push_back(std::move(*value));
  }
  return values;
}

std::string CleanPath(std::string_view path) {
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view element = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (element == "..") {
      if (!elements.empty()) {
        elements.pop_back();
      }
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    start = slash + 1;
  }
  std::string out;
  for (std::string_view element : elements) {
    out += '/';
    out += element;
  }
  if (out.empty()) {
    return "/";
  }
  if (!path.empty() && path.back() == '/') {
    out += '/';
  }
  return out;
}

std::optional<Target> ParseTarget(std::string_view target) {
  if (target == "*") {
    return Target{"*", "*", ""};
  }
  if (target.empty()) {
    return std::nullopt;
  }
  if (target[0] != '/') {
    size_t scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
      return std::nullopt;
    }
    size_t path_start = target.find_first_of("/?", scheme_end + 3);
    target = path_start == std::string_view::npos ? std::string_view() : target.substr(path_start);
  }
  size_t question = target.find('?');
  Target out;
  out.raw_path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) {
    out.raw_query = std::string(target.substr(question + 1));
  }
  auto path = PathUnescape(out.raw_path);
  if (!path) {
    return std::nullopt;
  }
  out.path = std::move(*path);
  return out;
}

}  // namespace http
