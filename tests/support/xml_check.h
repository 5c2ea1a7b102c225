#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// Parses `doc` with a strict, non-validating XML 1.0 parser: nullopt when it is well-formed,
// else the parser's complaint with its line and column.
std::optional<std::string> XmlWellFormedError(std::string_view doc);

}  // namespace testsupport
