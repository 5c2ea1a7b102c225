#pragma once

#include <optional>
#include <string>
#include <vector>

namespace linelog {

// The service defines no command-line options. Given the whole argument list (program name
// first), returns nothing when start-up may go on, or the complete text for standard error
// (message line, if any, then "Usage of <program>:") when an argument looks like an option.
std::optional<std::string> CheckCommandLine(const std::vector<std::string>& args);

}  // namespace linelog
