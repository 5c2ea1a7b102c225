#pragma once

#include <string>
#include <string_view>

namespace encoding {

// Two lowercase hex digits per byte.
std::string HexEncode(std::string_view data);

}  // namespace encoding
