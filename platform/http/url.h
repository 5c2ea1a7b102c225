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

// Query-component unescaping: "+" becomes a space, "%XX" its byte; nothing on a bad "%".
std::optional<std::string> QueryUnescape(std::string_view text);

// Path unescaping: "%XX" becomes its byte, "+" stays; nothing on a bad "%".
std::optional<std::string> PathUnescape(std::string_view text);

// Escapes a decoded path for a URL: "/" and the sub-delimiters "$&+,:;=@" stay.
std::string EscapePath(std::string_view path);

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
