#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"

namespace testsupport {

// The text of tests/fixtures/<relative>, or "" when it cannot be read (the test then fails on it).
inline std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(SSP_SOURCE_DIR) + "/tests/fixtures/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The line ends and blanks that editors add round a fixture file, for ascii::Trim.
inline constexpr std::string_view kEditorBlanks = "\r\n ";

}  // namespace testsupport
