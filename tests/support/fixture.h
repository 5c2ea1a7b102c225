#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

// The text of tests/fixtures/<relative>, or "" when it cannot be read (the test then fails on it).
inline std::string ReadFixture(const std::string& relative) {
  std::ifstream in(std::string(SSP_SOURCE_DIR) + "/tests/fixtures/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text without the line ends and trailing blanks that editors add to fixture files.
inline std::string TrimEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

}  // namespace testsupport
