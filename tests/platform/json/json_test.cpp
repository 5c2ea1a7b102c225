/*
 * Exercises the json library's reading, counting and writing through three declared records: Part,
 * Defaults and Sample. Each record lists its members in json_fields, pairing a member pointer with
 * a key. A member can be marked always, to be written even when empty, or embedded, so that
 * another record's keys count as its own. Defaults also has json_normalize, which reading and
 * encoding both apply. Reading tests cover key matching, nulls, error text and that a failed value
 * still lets the other members fill; counting tests check what a parsed Doc will build; writing
 * tests cover member order, omission, escaping and number forms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace {

// A small record whose ext member keeps its value as raw JSON text; Sample embeds it, so both its
// keys are read as Sample's own.
struct Part {
  std::string ID;
  json::Raw Ext;
  static constexpr auto json_fields() {
    using R = Part;
    return json::fields(json::field<&R::ID>("id"), json::field<&R::Ext>("ext"));
  }
};

struct Defaults {
  int64_t Sequence = 0;
  json::List<std::string> Mimes;
  // Applied after a read and before encoding, as the tests below show: a zero Sequence becomes 1,
  // so an absent or zero sequence reads and writes as 1.
  static void json_normalize(Defaults& d) {
    if (d.Sequence == 0) {
      d.Sequence = 1;
    }
  }
  static constexpr auto json_fields() {
    using R = Defaults;
    // Mimes is marked always, so a nil list is still written, as null.
    return json::fields(json::field<&R::Mimes>("mimes", json::always),
                        json::field<&R::Sequence>("sequence"));
  }
};

struct Sample {
  Part Embedded;
  std::string ID;
  std::string Name;
  int64_t Count = 0;
  int8_t Small = 0;
  double Price = 0;
  bool Flag = false;
  std::optional<int64_t> Maybe;
  json::List<int64_t> Nums;
  json::List<std::optional<Part>> Parts;
  std::optional<Defaults> Def;
  Part Always;
  std::map<std::string, double> Scores;
  json::Value Any;
  json::Raw Blob;
  // Keys are written in this declared order. Members not marked always are left out when empty or
  // zero. embed brings in Part's id and ext keys, and Sample's own id shadows the embedded one.
  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Sample;
    return json::fields(
        json::embed<&R::Embedded>(), field<&R::ID>("id", always), field<&R::Name>("name"),
        field<&R::Count>("count"), field<&R::Small>("small"), field<&R::Price>("price"),
        field<&R::Flag>("flag"), field<&R::Maybe>("maybe"), field<&R::Nums>("nums"),
        field<&R::Parts>("parts"), field<&R::Def>("def"), field<&R::Always>("always_rec"),
        field<&R::Scores>("scores"), field<&R::Any>("any"), field<&R::Blob>("blob"));
  }
};

// Fails the current test without stopping it when encoding reports an error, and returns whatever
// text was produced.
std::string Encode(const Sample& s) {
  auto out = json::Marshal(s);
  EXPECT_FALSE(out.error.has_value());
  return out.text;
}

// An exact key match is tried first and a case-insensitive one second; a key matching no member,
// like unknown, is skipped along with its whole value.
TEST(JsonRead, KeysMatchExactlyThenIgnoringCase) {
  Sample s;
  ASSERT_FALSE(json::Unmarshal(R"({"ID":"a","NAME":"n","Count":3,"unknown":{"x":1}})", s));
  EXPECT_EQ(s.ID, "a");
  EXPECT_EQ(s.Name, "n");
  EXPECT_EQ(s.Count, 3);
}

// Each occurrence of a key is read in turn, so the later value overwrites the earlier one.
TEST(JsonRead, LastDuplicateKeyWins) {
  Sample s;
  ASSERT_FALSE(json::Unmarshal(R"({"id":"first","id":"second"})", s));
  EXPECT_EQ(s.ID, "second");
}

// id reaches only Sample's own member, while ext, which only Part declares, still reaches the
// embedded record.
TEST(JsonRead, EmbeddedMembersAreShadowedByOwnOnes) {
  Sample s;
  ASSERT_FALSE(json::Unmarshal(R"({"id":"own","ext":{"k":1}})", s));
  EXPECT_EQ(s.ID, "own");
  EXPECT_EQ(s.Embedded.ID, "");
  EXPECT_EQ(s.Embedded.Ext.text, R"({"k":1})");
}

// Raw keeps the value's bytes from its first character to its last, inner spacing included but not
// the spacing around it, and a null is kept as the text null.
TEST(JsonRead, RawKeepsExactTextIncludingWhitespaceAndNull) {
  Sample s;
  ASSERT_FALSE(json::Unmarshal("{\"blob\" :  { \"a\" : [ 1 ,2 ] }\n, \"ext\": null}", s));
  EXPECT_EQ(s.Blob.text, R"({ "a" : [ 1 ,2 ] })");
  EXPECT_EQ(s.Embedded.Ext.text, "null");
}

// A null empties the member rather than leaving it as it was: Maybe held 4 and ends with no value.
TEST(JsonRead, NullLeavesMembersAbsent) {
  Sample s;
  s.Maybe = 4;
  ASSERT_FALSE(json::Unmarshal(R"({"id":null,"maybe":null,"nums":null,"def":null})", s));
  EXPECT_EQ(s.ID, "");
  EXPECT_FALSE(s.Maybe.has_value());
  EXPECT_TRUE(s.Nums.is_nil());
  EXPECT_FALSE(s.Def.has_value());
}

struct BadCase {
  const char* body;
  const char* message;
};

class JsonReadErrors : public ::testing::TestWithParam<BadCase> {};

// Every body has one bad value before name, so the read must report that value's error and still
// go on to fill name.
TEST_P(JsonReadErrors, FailTheValueButFillTheRest) {
  Sample s;
  auto err = json::Unmarshal(GetParam().body, s);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, GetParam().message);
  EXPECT_EQ(s.Name, "kept");
}

// Integer members reject strings, fractions, exponents and out-of-range values, and the message
// quotes the number's own text when a number was given. A string or bool member names only the
// kind of value it got.
INSTANTIATE_TEST_SUITE_P(
    Kinds, JsonReadErrors,
    ::testing::Values(
        BadCase{R"({"count":"5","name":"kept"})",
                "json: cannot unmarshal string into Go struct field count of type int64"},
        BadCase{R"({"count":1.5,"name":"kept"})",
                "json: cannot unmarshal number 1.5 into Go struct field count of type int64"},
        BadCase{R"({"count":1e2,"name":"kept"})",
                "json: cannot unmarshal number 1e2 into Go struct field count of type int64"},
        BadCase{R"({"count":9223372036854775808,"name":"kept"})",
                "json: cannot unmarshal number 9223372036854775808 into Go struct field count of "
                "type int64"},
        BadCase{R"({"small":300,"name":"kept"})",
                "json: cannot unmarshal number 300 into Go struct field small of type int8"},
        BadCase{R"({"small":-129,"name":"kept"})",
                "json: cannot unmarshal number -129 into Go struct field small of type int8"},
        BadCase{R"({"id":5,"name":"kept"})",
                "json: cannot unmarshal number into Go struct field id of type string"},
        BadCase{R"({"nums":{},"name":"kept"})",
                "json: cannot unmarshal object into Go struct field nums of type slice"},
        BadCase{R"({"flag":1,"name":"kept"})",
                "json: cannot unmarshal number into Go struct field flag of type bool"}));

// Each integer type's bounds read exactly, and a float too small to represent, 1e-400, becomes
// zero instead of failing.
TEST(JsonRead, IntegerBoundsAreAccepted) {
  Sample s;
  ASSERT_FALSE(json::Unmarshal(R"({"count":-9223372036854775808,"small":-128,"price":-0})", s));
  EXPECT_EQ(s.Count, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(s.Small, -128);
  ASSERT_FALSE(json::Unmarshal(R"({"small":127,"price":1e-400})", s));
  EXPECT_EQ(s.Small, 127);
  EXPECT_EQ(s.Price, 0);
}

// 1e400 overflows a double, and unlike underflow this is reported.
TEST(JsonRead, FloatOutOfRangeIsAnError) {
  Sample s;
  EXPECT_TRUE(json::Unmarshal(R"({"price":1e400})", s).has_value());
}

TEST(JsonRead, SyntaxErrors) {
  Sample s;
  struct Case {
    const char* body;
    const char* message;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {"{\"id\":", "unexpected end of JSON input"},
      {"{\"id\":x}", "invalid character 'x' looking for beginning of value"},
      {"{\"id\":\"a\"} tail", "invalid character 't' after top-level value"},
      {"{\"id\" \"a\"}", "invalid character '\"' after object key"},
  };
  // The same Sample is reused; only the messages are checked, not what the failed reads left in
  // it.
  for (const auto& c : cases) {
    auto err = json::Unmarshal(c.body, s);
    ASSERT_TRUE(err.has_value()) << c.body;
    EXPECT_EQ(err->message, c.message) << c.body;
  }
}

// DecodeFirst stops after one value, so what follows, even invalid text, is never looked at; with
// no value at all it reports EOF rather than unexpected end of JSON input.
TEST(JsonRead, DecodeFirstIgnoresWhatFollows) {
  Sample s;
  ASSERT_FALSE(json::DecodeFirst(R"({"id":"one"} {"id":"two"} garbage)", s));
  EXPECT_EQ(s.ID, "one");
  auto err = json::DecodeFirst("", s);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message, "EOF");
}

// Invalid bytes are not an error: the lone \xff becomes one replacement character and the cut-off
// \xe2\x82 becomes two.
TEST(JsonRead, InvalidUtf8BecomesReplacementCharacter) {
  Sample s;
  ASSERT_FALSE(
      json::Unmarshal("{\"id\":\"a\xff"
                      "b\xe2\x82"
                      "c\"}",
                      s));
  EXPECT_EQ(s.ID,
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD"
            "c");
}

// An untyped Value reads every number as a double, so 12345678901234567890 loses precision and is
// written back as 12345678901234567000; object keys are written sorted, a before b.
TEST(JsonRead, UntypedNumbersAreFloats) {
  Sample s;
  ASSERT_FALSE(json::Unmarshal(R"({"any":{"b":12345678901234567890,"a":[1,"x",true,null]}})", s));
  const auto& obj = std::get<json::Value::Object>(s.Any.data);
  EXPECT_DOUBLE_EQ(std::get<double>(obj.at("b").data), 12345678901234567890.0);
  EXPECT_NE(Encode(s).find(R"("any":{"a":[1,"x",true,null],"b":12345678901234567000})"),
            std::string::npos);
}

// Reading builds a fresh record and replaces the target only when the read succeeds: the second
// read drops the earlier mimes, and the failing third read leaves Sequence 3 and Mimes empty.
TEST(JsonRead, NormalizedRecordReplacesTargetOnlyOnSuccess) {
  Defaults d;
  ASSERT_FALSE(json::Unmarshal(R"({"mimes":["video/mp4"]})", d));
  EXPECT_EQ(d.Sequence, 1);
  ASSERT_FALSE(json::Unmarshal(R"({"sequence":3})", d));
  EXPECT_TRUE(d.Mimes.empty()) << "nothing is merged with the earlier content";
  EXPECT_EQ(d.Sequence, 3);
  ASSERT_TRUE(json::Unmarshal(R"({"mimes":["a"],"sequence":"x"})", d));
  EXPECT_EQ(d.Sequence, 3);
  EXPECT_TRUE(d.Mimes.empty());
}

// What a document will build is counted from the declarations before anything is read: every
// entry of a list of records is a record (a null one included), every list holds the capacity
// it grows to, a text too long for its string holds its bytes; unknown keys build nothing.
TEST(JsonCountBuilt, CountsTheRecordsAndBytesThatReadingBuilds) {
  // Forty bytes is long enough that the expected counts charge the string its bytes plus one for
  // the terminator.
  const std::string long_text(40, 'x');
  struct Case {
    std::string text;
    uint64_t records;
    uint64_t bytes;  // beyond the Sample itself
  };
  // Worked case for parts: the Sample plus three Part records make 4; three entries grow the list
  // to a capacity of four optionals, and only the 40-byte ID adds text. Five nums grow to a
  // capacity of 8. With name given twice, the long first value is still counted even though the
  // short one wins.
  for (const Case& c : std::vector<Case>{
           {"{}", 1, 0},
           {R"({"unknown":[{},{},{}],"count":5})", 1, 0},
           {R"({"parts":[null,{},{"ID":")" + long_text + R"("}]})", 4,
            4 * sizeof(std::optional<Part>) + long_text.size() + 1},
           {R"({"nums":[1,2,3,4,5]})", 1, 8 * sizeof(int64_t)},
           {R"({"name":")" + long_text + R"(","name":"short"})", 1, long_text.size() + 1},
           {R"({"def":{"mimes":["a",""]},"always_rec":{}})", 3, 2 * sizeof(std::string)},
       }) {
    json::Doc doc;
    ASSERT_FALSE(json::Doc::Parse(c.text, json::Doc::Mode::WholeText, doc)) << c.text;
    const json::Built built = json::WhatReadBuilds<Sample>(doc);
    EXPECT_EQ(built.records, c.records) << c.text;
    EXPECT_EQ(built.bytes, sizeof(Sample) + c.bytes) << c.text;
  }
  json::Doc doc;
  ASSERT_FALSE(json::Doc::Parse(R"({"any":{"a":[1,"b"]}})", json::Doc::Mode::WholeText, doc));
  EXPECT_GT(json::WhatReadBuilds<Sample>(doc).bytes, sizeof(Sample) + 3 * sizeof(json::Value))
      << "untyped values hold a Value per element and a map node per member";
  // values() counts every value in the parsed text: the outer object, the inner object, the array
  // and its two elements make 5.
  EXPECT_EQ(doc.values(), 5u);
}

// With every member at zero only the always members appear: id and always_rec, a record written
// even when empty.
TEST(JsonWrite, DeclaredOrderAndOmissionRules) {
  Sample s;
  EXPECT_EQ(Encode(s), R"({"id":"","always_rec":{}})");
  s.Maybe = 0;
  s.Nums.make();
  s.Parts = {std::nullopt, Part{"p", {}}};
  s.Def.emplace();
  // Maybe is written as 0 because the optional holds a value, the made but empty Nums is still
  // left out, and the emplaced Def is written with its default sequence applied.
  EXPECT_EQ(Encode(s),
            R"({"id":"","maybe":0,"parts":[null,{"id":"p"}],"def":{"mimes":null,"sequence":1},)"
            R"("always_rec":{}})");
  EXPECT_EQ(s.Def->Sequence, 1) << "encoding fills the default into the record itself";
}

// mimes is always written, so the difference shows: a nil list writes null, and a made or read
// empty list writes [].
TEST(JsonWrite, ListsKnowNilFromEmpty) {
  Defaults d;
  EXPECT_EQ(json::Marshal(d).text, R"({"mimes":null,"sequence":1})");
  d.Mimes.make();
  EXPECT_EQ(json::Marshal(d).text, R"({"mimes":[],"sequence":1})");
  Defaults read;
  ASSERT_FALSE(json::Unmarshal(R"({"mimes":[]})", read));
  EXPECT_EQ(json::Marshal(read).text, R"({"mimes":[],"sequence":1})");
}

TEST(JsonWrite, Escapes) {
  Sample s;
  s.ID = std::string("<a href=\"x\">&</a>\\\n\t\x01\x1f\b\f") + "\xE2\x80\xA8\xE2\x80\xA9\xff" +
         "\xEF\xBF\xBD";
  EXPECT_EQ(Encode(s),
            R"({"id":"\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\\\n\t\u0001\u001f\b\f)"
            R"(\u2028\u2029\ufffd)"
            "\xEF\xBF\xBD"
            R"(","always_rec":{}})");
}

// Whitespace outside strings is removed, the spacing inside "x y" is kept, and strings are escaped
// like any other string.
TEST(JsonWrite, RawIsCompactedAndEscaped) {
  Sample s;
  s.Blob.text = "{ \"a\" : [ 1 , \"x y\" ] ,\n \"b\":\"<&>\\\" \" }";
  EXPECT_EQ(Encode(s),
            R"({"id":"","always_rec":{},"blob":{"a":[1,"x y"],"b":"\u003c\u0026\u003e\" "}})");
}

// Keys are ordered by their bytes, so uppercase B sorts before a, and the multibyte key comes
// after every ASCII one.
TEST(JsonWrite, MapKeysAscendingByteOrder) {
  Sample s;
  s.Scores = {{"b", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}};
  EXPECT_EQ(Encode(s),
            "{\"id\":\"\",\"always_rec\":{},\"scores\":{\"B\":3,\"a\":2,\"b\":1,"
            "\"\xc3\xa9\":4}}");
}

// Plain decimal is used from 1e-6 up to below 1e21 and exponent form outside that range, always
// with the shortest digits that read back to the same double, as 0.1 + 0.2 shows.
TEST(JsonWrite, FloatForms) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {2, "2"},
      {0.0015, "0.0015"},
      {1e-7, "1e-7"},
      {1e-6, "0.000001"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {123456789.5, "123456789.5"},
      {-0.5, "-0.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {0, "0"},
      {-0.0, "-0"},
      {1e15 + 0.5, "1000000000000000.5"},
      {0.000123, "0.000123"},
      {9.999999999999999e20, "999999999999999900000"},
  };
  for (const auto& c : cases) {
    std::string out;
    json::AppendJsonFloat(out, c.v);
    EXPECT_EQ(out, c.text) << c.v;
  }
}

// NaN has no JSON form, so the whole encoding fails rather than writing the member.
TEST(JsonWrite, NonFiniteNumberFailsTheEncoding) {
  Sample s;
  s.Price = std::nan("");
  auto out = json::Marshal(s);
  ASSERT_TRUE(out.error.has_value());
  EXPECT_EQ(out.error->message, "json: unsupported value: NaN");
}

}  // namespace
