#pragma once

// Helpers shared by the harnesses: the input as text, and checks of properties that every input
// must keep. A failed check aborts, which libFuzzer records as a crash with its input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

#include "platform/json/dom.h"

namespace fuzz {

inline std::string_view Text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void Require(bool holds, const char* what, std::string_view detail = {}) {
  if (holds) {
    return;
  }
  std::fprintf(stderr, "property failed: %s\n%.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// What the service writes as JSON must read back as JSON.
inline void RequireJson(std::string_view text, const char* what) {
  json::Doc doc;
  Require(!json::Doc::Parse(text, json::Doc::Mode::WholeText, doc), what, text);
}

// The logger takes its caller's file and line from a defaulted argument; clang builds get
// std::source_location from cmake/compat, which must keep the caller's place too.
constexpr unsigned CallerLine(std::source_location where = std::source_location::current()) {
  return where.line();
}
static_assert(CallerLine() == __LINE__, "source_location names the caller's line");

}  // namespace fuzz
