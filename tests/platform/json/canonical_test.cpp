#include "platform/json/canonical.h"

#include <gtest/gtest.h>

#include "platform/json/json.h"

namespace {

// The canonical text must equal reading the value untyped and writing it back.
std::string ViaValue(std::string_view text) {
  json::Value v;
  if (json::Unmarshal(text, v)) {
    return "";
  }
  return json::Marshal(v).text;
}

TEST(Canonical, MatchesTheUntypedRoundTrip) {
  const char* cases[] = {
      R"({"b":1,"a":[1,2.50,-0,1e21,1E-7,12345678901234567890],"c":{"z":null,"y":true}})",
      R"({"k":1,"k":2,"a":{"k":"x","k":"<&>"}})",
      R"( [ "\u2028", "\ud83d\ude00", "tab\t", {"":0} ] )",
      "{\"bad\":\"\xff\"}",
      R"({"B":1,"a":2,"b":3,"é":4})",
      "7",
      "null",
      R"("text")",
  };
  for (const char* c : cases) {
    EXPECT_EQ(json::Canonical::FromJson(c).text, ViaValue(c)) << c;
  }
}

TEST(Canonical, NotJsonIsNull) {
  for (const char* c : {"", "{", "Req {}", "{} {}"}) {
    EXPECT_TRUE(json::Canonical::FromJson(c).is_null()) << c;
  }
}

struct Holder {
  json::Canonical Data;
  static constexpr auto json_fields() {
    return json::fields(json::field<&Holder::Data>("data", json::always));
  }
};

TEST(Canonical, ReadsAndWritesAsAMember) {
  Holder h;
  ASSERT_FALSE(json::Unmarshal(R"({"data":{"b":[1.0],"a":"<"}})", h));
  EXPECT_EQ(h.Data.text, R"({"a":"\u003c","b":[1]})");
  EXPECT_EQ(json::Marshal(h).text, R"({"data":{"a":"\u003c","b":[1]}})");
  EXPECT_EQ(json::Marshal(Holder{}).text, R"({"data":null})");
}

// As an untyped reading whose error is ignored: the number that fits no float is null, the rest
// is kept.
TEST(Canonical, NumberBeyondFloatRangeBecomesNull) {
  EXPECT_EQ(json::Canonical::FromJson(R"({"b":[1e400,2],"a":-1e400})").text,
            R"({"a":null,"b":[null,2]})");
  Holder h;
  auto err = json::Unmarshal(R"({"data":{"x":1e400,"y":"kept"}})", h);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message,
            "json: cannot unmarshal number 1e400 into Go struct field data of type float64");
  EXPECT_EQ(h.Data.text, R"({"x":null,"y":"kept"})");
}

TEST(Canonical, DeepNestingWithinTheLimit) {
  // 9,999 arrays and the object inside them: the deepest a document may be.
  const std::string deep = std::string(9999, '[') + R"({"b":1,"a":2})" + std::string(9999, ']');
  const std::string expected = std::string(9999, '[') + R"({"a":2,"b":1})" + std::string(9999, ']');
  EXPECT_TRUE(json::Canonical::FromJson(deep).text == expected);
}

}  // namespace
