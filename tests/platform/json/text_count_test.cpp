#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/json/json.h"

namespace {

// Whether a string keeps its text in a block of its own rather than inside itself.
bool OnTheHeap(const std::string& s) {
  const auto* object = reinterpret_cast<const char*>(&s);
  return s.data() < object || s.data() >= object + sizeof s;
}

// What the count of a document says reading it builds beyond the T itself.
template <class T>
std::uint64_t Counted(const std::string& text) {
  json::Doc doc;
  EXPECT_FALSE(json::Doc::Parse(text, json::Doc::Mode::WholeText, doc)) << text;
  return json::WhatReadBuilds<T>(doc).bytes - sizeof(T);
}

// The count of what reading builds follows the library's strings at every length around its
// inline capacity: a text is counted on the heap exactly when the string read from it holds a
// block, and then as that block (its capacity and the terminator).
TEST(TextCount, FollowsTheStringsOfTheLibrary) {
  for (size_t n = 0; n <= 64; ++n) {
    const std::string text = "\"" + std::string(n, 'x') + "\"";
    std::string read;
    ASSERT_FALSE(json::Unmarshal(text, read));
    json::Raw raw;
    ASSERT_FALSE(json::Unmarshal(text, raw));
    for (const auto& [what, built, counted] :
         {std::tuple{"text", &read, Counted<std::string>(text)},
          std::tuple{"raw JSON", &raw.text, Counted<json::Raw>(text)}}) {
      EXPECT_EQ(counted > 0, OnTheHeap(*built)) << what << " of " << built->size() << " bytes";
      if (OnTheHeap(*built)) {
        EXPECT_EQ(counted, built->capacity() + 1) << what << " of " << built->size() << " bytes";
      }
    }
  }
}

}  // namespace
