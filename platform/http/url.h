#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// Parsed query values: every value of a key in the order given.
struct Values {
  std::map<std::string, std::vector<std::string>, std::less<>> entries;

  // The first value of `key`, or empty text when the key is absent.
  std::string Get(std::string_view key) const;
  bool Has(std::string_view key) const;
};

// "a=1&b=x+y&a=2": pairs split at "&", key and value unescaped; an empty pair, a pair holding
// ";" or one that does not unescape is skipped.
Values ParseQuery(std::string_view raw_query);

// Lexical path cleaning: one "/" between elements, "." and ".." resolved, rooted; a trailing
// "/" of the input is kept (except for the root itself).
std::string CleanPath(std::string_view path);

// A request target split into its decoded path, its path as sent and its raw query. Accepts
// origin form ("/a?b"), absolute form ("http://host/a?b") and "*"; nothing when malformed.
struct Target {
  std::string path;
  std::string raw_path;
  std::string raw_query;
};
std::optional<Target> ParseTarget(std::string_view target);

}  // namespace http
