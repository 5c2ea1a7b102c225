// Hostile and unusual input: nesting depth, numbers beyond every type's range, unpaired
// surrogate escapes and the exact syntax error texts.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <map>
#include <string>

#include "platform/json/canonical.h"
#include "platform/json/json.h"
#include "platform/settings/settings.h"

namespace {

// Holds one member of each kind the tests aim at: text, float, integer, raw text, untyped value
// and a map of integers.
struct Rec {
  std::string Name;
  double Price = 0;
  int64_t Count = 0;
  json::Raw Ext;
  json::Value Any;
  std::map<std::string, int64_t> Map;
  static constexpr auto json_fields() {
    using R = Rec;
    return json::fields(json::field<&R::Name>("name"), json::field<&R::Price>("price"),
                        json::field<&R::Count>("count"), json::field<&R::Ext>("ext"),
                        json::field<&R::Any>("any"), json::field<&R::Map>("map"));
  }
};

// Writes depth copies of open, then inner, then depth copies of close. Nested(2, "[", "1", "]")
// gives "[[1]]".
std::string Nested(size_t depth, std::string_view open, std::string_view inner,
                   std::string_view close) {
  std::string out;
  out.reserve(depth * (open.size() + close.size()) + inner.size());
  for (size_t i = 0; i < depth; ++i) {
    out.append(open);
  }
  out.append(inner);
  for (size_t i = 0; i < depth; ++i) {
    out.append(close);
  }
  return out;
}

// Runs `work` on a thread with a small stack: work that recursed once per level of a deep
// document would overflow it.
void OnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 256 KiB is small enough that recursing once per level of a 10,000-level document would
  // overflow it.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes.
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
  // The join keeps work and its captures alive until the thread has finished with them.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(JsonDepth, TenThousandLevelsAreRead) {
  json::Value v;
  // 10,000 levels is the default maximum depth, accepted here; 10,001 fails in a test below.
  EXPECT_FALSE(json::Unmarshal(Nested(10000, "[", "", "]"), v));
  EXPECT_FALSE(json::Unmarshal(Nested(10000, R"({"a":)", "1", "}"), v));
  EXPECT_FALSE(json::DecodeFirst(Nested(10000, "[", "", "]"), v));
}

TEST(JsonDepth, DecodeFirstReportsTheDeepestNestingOfItsValue) {
  struct Case {
    std::string text;
    size_t depth;
  };
  for (const Case& c : {
           Case{"7", 0},
           Case{"[]", 1},
           Case{R"({"a":[1,{"b":[]}],"c":{}})", 4},
           Case{R"(["[[[{{{", "\"]]"])", 1},  // brackets inside texts do not count
           Case{"{} [[[[", 1},                  // only the first value is read
           Case{Nested(64, "[", "", "]"), 64},
       }) {
    SCOPED_TRACE(c.text.substr(0, 40));
    json::Value v;
    // Preset to 99, so a call that never writes the depth fails the check.
    size_t depth = 99;
    ASSERT_FALSE(json::DecodeFirst(c.text, v, &depth));
    EXPECT_EQ(depth, c.depth);
  }
}

// Members one level below the top, so that the whole body stays within the limit.
TEST(JsonDepth, DeepMembersReadCopyCompareWriteAndDestroyOnASmallStack) {
  // Inside the top-level object, 9,999 levels make 10,000 in all. mixed's 4,999 pairs make 9,998
  // levels, plus that object.
  const std::string arrays = Nested(9999, "[", "1", "]");
  const std::string objects = Nested(9999, R"({"a":)", "1", "}");
  const std::string mixed = Nested(4999, R"([{"k":)", "null", "}]");
  for (const std::string* deep : {&arrays, &objects, &mixed}) {
    OnSmallStack([&] {
      Rec r;
      const std::string body =
          R"({"name":"n","unknown":)" + *deep + R"(,"ext":)" + *deep + R"(,"any":)" + *deep + "}";
      ASSERT_FALSE(json::Unmarshal(body, r));
      EXPECT_EQ(r.Ext.text, *deep);
      EXPECT_EQ(r.Name, "n");
      ASSERT_FALSE(json::DecodeFirst(body, r));

      // Copy, assignment and comparison of the deep value all run on the small stack as well.
      json::Value copy = r.Any;
      EXPECT_TRUE(copy == r.Any);
      json::Value assigned;
      assigned = copy;
      EXPECT_TRUE(assigned == r.Any);
      EXPECT_EQ(json::Marshal(r.Any).text, json::Canonical::FromJson(*deep).text);
      // The expected size subtracts the skipped member: 10 characters for "unknown":, then the
      // deep text, then one comma.
      EXPECT_EQ(json::Marshal(r).text.size(), body.size() - (10 + deep->size() + 1));
    });
  }
}

TEST(JsonDepth, DeeperIsASyntaxErrorWithoutExhaustingTheStack) {
  struct Case {
    std::string body;
    const char* message;
  } cases[] = {
      {Nested(10001, "[", "", "]"), "invalid character '[' exceeded max depth"},
      {Nested(10001, R"({"a":)", "1", "}"), "invalid character '{' exceeded max depth"},
      {Nested(5001, R"([{"k":)", "1", "}]"), "invalid character '[' exceeded max depth"},
      {std::string(262144, '['), "invalid character '[' exceeded max depth"},
      {R"({"ext":)" + Nested(10001, "[", "", "]") + "}",
       "invalid character '[' exceeded max depth"},
  };
  for (const Case& c : cases) {
    OnSmallStack([&] {
      Rec r;
      auto err = json::Unmarshal(c.body, r);
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->message, c.message);
      err = json::DecodeFirst(c.body, r);
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->message, c.message);
      // The canonical form of the same text is null.
      EXPECT_TRUE(json::Canonical::FromJson(c.body).is_null());
    });
  }
}

// The depth is the process's to give: a smaller one refuses what the default takes, and the
// default is the shipped setting's.
TEST(JsonDepth, TheDepthGivenAtStartUpIsTheOneEveryParseTakes) {
  EXPECT_EQ(json::MaxDepth(), json::kDefaultMaxDepth);
  EXPECT_EQ(static_cast<int64_t>(json::kDefaultMaxDepth), settings::Defaults().json_max_depth);
  json::SetMaxDepth(3);
  struct Case {
    std::string body;
    bool taken;
  } cases[] = {{Nested(3, "[", "", "]"), true},
               {Nested(4, "[", "", "]"), false},
               {R"({"any":[[1]]})", true},
               {R"({"any":[[[1]]]})", false}};
  for (const Case& c : cases) {
    json::Doc doc;
    const auto err = json::Doc::Parse(c.body, json::Doc::Mode::WholeText, doc);
    EXPECT_EQ(err.has_value(), !c.taken) << c.body;
    if (err) {
      EXPECT_EQ(err->message, "invalid character '[' exceeded max depth") << c.body;
    }
  }
  json::SetMaxDepth(json::kDefaultMaxDepth);
  json::Doc doc;
  // 10,000 levels is accepted again once the default is restored.
  EXPECT_FALSE(json::Doc::Parse(Nested(10000, "[", "", "]"), json::Doc::Mode::WholeText, doc));
}

TEST(JsonNumbers, BeyondTheRangeFailsOnlyTheMemberThatReadsIt) {
  struct Case {
    const char* body;
    const char* message;  // nullptr: no error
  } cases[] = {
      {R"({"price":1e400,"name":"kept"})",
       "json: cannot unmarshal number 1e400 into Go struct field price of type float64"},
      {R"({"price":-1e400,"name":"kept"})",
       "json: cannot unmarshal number -1e400 into Go struct field price of type float64"},
      {R"({"count":1e400,"name":"kept"})",
       "json: cannot unmarshal number 1e400 into Go struct field count of type int64"},
      {R"({"any":[1,1e400],"name":"kept"})",
       "json: cannot unmarshal number 1e400 into Go struct field any of type float64"},
      {R"({"map":{"a":1e400},"name":"kept"})",
       "json: cannot unmarshal number 1e400 into Go struct field map of type int64"},
      {R"({"unknown":1e400,"name":"kept"})", nullptr},
      {R"({"unknown":{"x":[1e999999999999]},"name":"kept"})", nullptr},
      {R"({"ext":{"x":1e400},"name":"kept"})", nullptr},
      {R"({"price":1e-400,"name":"kept"})", nullptr},
  };
  for (const Case& c : cases) {
    Rec r;
    auto err = json::Unmarshal(c.body, r);
    if (c.message == nullptr) {
      EXPECT_FALSE(err.has_value()) << c.body << ": " << err->message;
    } else {
      ASSERT_TRUE(err.has_value()) << c.body;
      EXPECT_EQ(err->message, c.message);
    }
    // Reading goes on after a member fails, so the name that follows is still set.
    EXPECT_EQ(r.Name, "kept") << c.body;
  }
  Rec r;
  // The call returns an error, yet any keeps null in place of the bad number, and ext keeps its
  // raw text with its spaces.
  ASSERT_TRUE(json::Unmarshal(R"({"any":[1,1e400,"x"],"ext":[1e400 , 2]})", r));
  EXPECT_EQ(json::Marshal(r.Any).text, R"([1,null,"x"])");
  EXPECT_EQ(r.Ext.text, "[1e400 , 2]");
  // An integer written with 401 digits is also beyond float range and fails price.
  const std::string huge_integer = R"({"price":1)" + std::string(400, '0') + "}";
  EXPECT_TRUE(json::Unmarshal(huge_integer, r).has_value());
}

TEST(JsonStrings, UnpairedSurrogateEscapesBecomeReplacementCharacters) {
  // The UTF-8 bytes of the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* escaped;
    std::string text;
  } cases[] = {
      {R"(\ud800)", fffd},
      {R"(\udc00)", fffd},
      {R"(a\ud800b)", "a" + fffd + "b"},
      {R"(\ud800\ud800)", fffd + fffd},
      {R"(\ud800\u0041)", fffd + "A"},
      {R"(\udc00\ud800)", fffd + fffd},
      {R"(\ud800\n)", fffd + "\n"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
      {R"(\u00e9\u0000)", std::string("\xC3\xA9\0", 3)},
  };
  for (const Case& c : cases) {
    Rec r;
    // The same escape is placed in a string member, a raw member and a map key.
    const std::string body = std::string(R"({"name":")") + c.escaped + R"(","ext":")" + c.escaped +
                             R"(","map":{")" + c.escaped + R"(":1}})";
    ASSERT_FALSE(json::Unmarshal(body, r)) << body;
    EXPECT_EQ(r.Name, c.text) << c.escaped;
    // The raw member keeps the escape as written, undecoded.
    EXPECT_EQ(r.Ext.text, std::string("\"") + c.escaped + "\"");
    // Map keys are decoded the same way as string values.
    EXPECT_EQ(r.Map.count(c.text), 1u) << c.escaped;
  }
}

TEST(JsonSyntax, ErrorTexts) {
  struct Case {
    const char* body;
    const char* whole;  // Unmarshal
    const char* first;  // DecodeFirst; nullptr when it reads a value
  } cases[] = {
      {"", "unexpected end of JSON input", "EOF"},
      {" \n", "unexpected end of JSON input", "EOF"},
      {"[", "unexpected end of JSON input", "unexpected EOF"},
      {"{\"a\"", "unexpected end of JSON input", "unexpected EOF"},
      {"\"abc", "unexpected end of JSON input", "unexpected EOF"},
      {"-", "invalid character ' ' in numeric literal", "unexpected EOF"},
      {"1.", "invalid character ' ' after decimal point in numeric literal", "unexpected EOF"},
      {"1e+", "invalid character ' ' in exponent of numeric literal", "unexpected EOF"},
      {"tru", "invalid character ' ' in literal true (expecting 'e')", "unexpected EOF"},
      {"\"a\\", "invalid character ' ' in string escape code", "unexpected EOF"},
      {"\"\\u12", "invalid character ' ' in \\u hexadecimal character escape", "unexpected EOF"},
      {"-x", "invalid character 'x' in numeric literal",
       "invalid character 'x' in numeric literal"},
      {"[1.x]", "invalid character 'x' after decimal point in numeric literal",
       "invalid character 'x' after decimal point in numeric literal"},
      {"[1eZ]", "invalid character 'Z' in exponent of numeric literal",
       "invalid character 'Z' in exponent of numeric literal"},
      {"nul1", "invalid character '1' in literal null (expecting 'l')",
       "invalid character '1' in literal null (expecting 'l')"},
      {"fals", "invalid character ' ' in literal false (expecting 'e')", "unexpected EOF"},
      {"\"\\x\"", "invalid character 'x' in string escape code",
       "invalid character 'x' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape",
       "invalid character 'g' in \\u hexadecimal character escape"},
      {"\"a\nb\"", "invalid character '\\n' in string literal",
       "invalid character '\\n' in string literal"},
      {"[1,]", "invalid character ']' looking for beginning of value",
       "invalid character ']' looking for beginning of value"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string",
       "invalid character '}' looking for beginning of object key string"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string",
       "invalid character '1' looking for beginning of object key string"},
      {"[1 2]", "invalid character '2' after array element",
       "invalid character '2' after array element"},
      {"{\"a\":1 \"b\"}", "invalid character '\"' after object key:value pair",
       "invalid character '\"' after object key:value pair"},
      {"{\"a\" 1}", "invalid character '1' after object key",
       "invalid character '1' after object key"},
      {"'", "invalid character '\\'' looking for beginning of value",
       "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value",
       "invalid character '\\x01' looking for beginning of value"},
      {"\x7f", "invalid character '\\x7f' looking for beginning of value",
       "invalid character '\\x7f' looking for beginning of value"},
      {"\x85", "invalid character '\\u0085' looking for beginning of value",
       "invalid character '\\u0085' looking for beginning of value"},
      {"\xff", "invalid character '\xC3\xBF' looking for beginning of value",
       "invalid character '\xC3\xBF' looking for beginning of value"},
      {"01", "invalid character '1' after top-level value", nullptr},
      {"5x", "invalid character 'x' after top-level value", nullptr},
      {"{} []", "invalid character '[' after top-level value", nullptr},
  };
  for (const Case& c : cases) {
    json::Value v;
    auto err = json::Unmarshal(c.body, v);
    ASSERT_TRUE(err.has_value()) << c.body;
    EXPECT_EQ(err->message, c.whole) << c.body;
    // v is reused; only the error matters here.
    err = json::DecodeFirst(c.body, v);
    if (c.first == nullptr) {
      EXPECT_FALSE(err.has_value()) << c.body;
    } else {
      ASSERT_TRUE(err.has_value()) << c.body;
      EXPECT_EQ(err->message, c.first) << c.body;
    }
  }
}

TEST(JsonSyntax, WhitespaceAndRawBoundaries) {
  Rec r;
  // Whitespace around every token is allowed. ext keeps the inner spacing of its value but not the
  // whitespace around it.
  ASSERT_FALSE(json::Unmarshal(" \t\r\n{ \"ext\" :\t[ 1 , {} ] , \"name\" : \"x\" }\n ", r));
  EXPECT_EQ(r.Ext.text, "[ 1 , {} ]");
  EXPECT_EQ(r.Name, "x");
  ASSERT_FALSE(json::Unmarshal(R"({"ext":-0.5e+3})", r));
  EXPECT_EQ(r.Ext.text, "-0.5e+3");
  ASSERT_FALSE(json::Unmarshal(R"({"ext":false})", r));
  EXPECT_EQ(r.Ext.text, "false");
}

}  // namespace
