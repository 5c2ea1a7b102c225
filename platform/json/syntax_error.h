#pragma once

#include <string>
#include <string_view>

namespace json {

// "invalid character 'c' <context>", with `c` quoted the way JSON decoders commonly name a byte.
std::string SyntaxErrorText(unsigned char c, std::string_view context);

}  // namespace json
