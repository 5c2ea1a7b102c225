/*
 * Parses the pieces of a request target: a query string into per-key value lists, a path into its
 * cleaned lexical form, and the target itself into its raw path, decoded path and raw query.
 * Unescaping goes to the encoding helpers, and a failure there drops one query pair or rejects the
 * whole target.
 */
#include "platform/http/url.h"

#include <vector>

#include "platform/encoding/query_escape.h"

namespace http {

std::string Values::Get(std::string_view key) const {
  auto found = entries.find(key);
  // A key that is present with no values gives empty text, the same as an absent key.
  return found == entries.end() || found->second.empty() ? std::string() : found->second.front();
}

bool Values::Has(std::string_view key) const { return entries.find(key) != entries.end(); }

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
    auto key = encoding::QueryUnescape(pair.substr(0, equals));
    // A pair without "=" gets an empty value, so "flag" yields key "flag" with value "".
    auto value = encoding::QueryUnescape(
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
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
  // Example: "a//b/./../c/" keeps "a", drops the empty and "." elements, lets ".." pop "b", keeps
  // "c", and gives "/a/c/".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view element = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (element == "..") {
      // A ".." above the root is dropped, so "/../a" cleans to "/a".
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
  // Nothing left means the root; returning here keeps "/" from gaining a second slash.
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
  auto path = encoding::PathUnescape(out.raw_path);
  if (!path) {
    return std::nullopt;
  }
  out.path = std::move(*path);
  return out;
}

}  // namespace http
