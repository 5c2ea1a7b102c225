#pragma once

#include <string>
#include <string_view>

namespace encoding {

// Escapes text to stand as one query value: letters, digits and "-_.~" stay, a space becomes
// "+", every other byte becomes "%XX" with uppercase hex digits.
std::string QueryEscape(std::string_view text);

}  // namespace encoding
