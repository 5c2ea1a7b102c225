#pragma once

#include <optional>
#include <string>
#include <string_view>

// Percent escaping of URL query values and paths, and its undoing.

namespace encoding {

// Escapes text to stand as one query value: letters, digits and "-_.~" stay, a space becomes
// "+", every other byte becomes "%XX" with uppercase hex digits.
std::string QueryEscape(std::string_view text);

// Query-component unescaping: "+" becomes a space, "%XX" its byte; nothing on a bad "%".
std::optional<std::string> QueryUnescape(std::string_view text);

// Path unescaping: "%XX" becomes its byte, "+" stays; nothing on a bad "%".
std::optional<std::string> PathUnescape(std::string_view text);

// Escapes a decoded path for a URL: "/" and the sub-delimiters "$&+,:;=@" stay.
std::string EscapePath(std::string_view path);

}  // namespace encoding
