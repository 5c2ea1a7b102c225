/*
 * Tests how JSON event entries become BSON documents and how a Document is read back.
 * EventDocuments keeps one entry per input, in its place, empty when the text is not a JSON
 * object, and turns every number into a double. AppendInteger stores int32 when the value fits and
 * int64 otherwise. Document reads by key: Int, Float, Text and Sub give zero or empty for a
 * missing key or a value of another kind. ReadRecord fills structs described by json_fields,
 * matching keys exactly.
 */
#include "ssp/mongoClient/bson_doc.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/json.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/record_read.h"

namespace mongoClient {
namespace {

// Parses extended JSON into a Document; a parse failure is recorded as a test failure.
Document FromJson(const std::string& text) {
  auto parsed = Bson::FromJson(text);
  EXPECT_TRUE(std::holds_alternative<Bson>(parsed)) << text;
  return Document(std::get<Bson>(std::move(parsed)));
}

// Follows a dotted path such as "data.imp.0.w", where array indexes are path segments.
// BSON_TYPE_EOD stands for "not found".
bson_type_t TypeOf(const Bson& doc, const char* path) {
  bson_iter_t it;
  bson_iter_t found;
  if (!bson_iter_init(&it, doc.get()) || !bson_iter_find_descendant(&it, path, &found)) {
    return BSON_TYPE_EOD;
  }
  return bson_iter_type(&found);
}

// Only a JSON object gives a document. Invalid text, an array, null and trailing text each give
// none.
TEST(EventDocuments, NumbersBecomeDoublesAndNonDocumentsHaveNone) {
  const std::vector<std::string> entries = {
      R"({"bidderid":7,"data":{"imp":[{"w":300,"ok":true}],"site":null},"ver":"2.5"})",
      "not json",
      "[1,2]",
      "null",
      R"({"a":1} trailing)",
  };
  const auto docs = EventDocuments(entries);
  ASSERT_EQ(docs.size(), entries.size());
  ASSERT_TRUE(docs[0]);
  EXPECT_EQ(TypeOf(*docs[0], "bidderid"), BSON_TYPE_DOUBLE);
  EXPECT_EQ(TypeOf(*docs[0], "data.imp"), BSON_TYPE_ARRAY);
  EXPECT_EQ(TypeOf(*docs[0], "data.imp.0.w"), BSON_TYPE_DOUBLE);
  EXPECT_EQ(TypeOf(*docs[0], "data.imp.0.ok"), BSON_TYPE_BOOL);
  EXPECT_EQ(TypeOf(*docs[0], "data.site"), BSON_TYPE_NULL);
  EXPECT_EQ(TypeOf(*docs[0], "ver"), BSON_TYPE_UTF8);
  EXPECT_EQ(TypeOf(*docs[0], "_id"), BSON_TYPE_EOD);  // the server gives the id
  for (size_t i = 1; i < docs.size(); ++i) {
    EXPECT_FALSE(docs[i]) << entries[i];  // each stays in its place, as "no document"
  }
}

// A key with a NUL byte cannot be stored as a BSON key, so no document is made.
TEST(EventDocuments, KeyWithNulByteHasNoDocument) {
  json::Value value;
  ASSERT_FALSE(json::Unmarshal(R"({"a\u0000b":1})", value));
  EXPECT_FALSE(ToDocument(value));
}

// Tests both bounds: the int32 maximum and minimum stay int32, and one step past either becomes
// int64. Int reads back the exact value either way.
TEST(AppendInteger, ThirtyTwoBitsWhenTheValueFits) {
  struct Case {
    int64_t value;
    bson_type_t type;
  };
  for (const Case& c : {Case{0, BSON_TYPE_INT32}, Case{-7, BSON_TYPE_INT32},
                        Case{std::numeric_limits<int32_t>::max(), BSON_TYPE_INT32},
                        Case{std::numeric_limits<int32_t>::min(), BSON_TYPE_INT32},
                        Case{int64_t{std::numeric_limits<int32_t>::max()} + 1, BSON_TYPE_INT64},
                        Case{int64_t{std::numeric_limits<int32_t>::min()} - 1, BSON_TYPE_INT64},
                        Case{5000000000, BSON_TYPE_INT64}}) {
    Bson doc;
    ASSERT_TRUE(AppendInteger(doc.get(), "n", c.value));
    EXPECT_EQ(TypeOf(doc, "n"), c.type) << c.value;
    EXPECT_EQ(Document(doc).Int("n"), c.value);
  }
}

// Int truncates toward zero and accepts booleans and decimals. Float ignores booleans, Text
// returns only strings, and null, lists and sub-documents read as zero. NaN is left out of the
// Float check because it never compares equal. Sub on a non-document or a missing key reads as
// empty.
TEST(DocumentReading, AggregationRules) {
  const Document doc = FromJson(R"({
    "i32": {"$numberInt": "12"}, "i64": {"$numberLong": "9000000000"},
    "pos": 41.9, "neg": -41.9, "yes": true, "no": false, "nul": null,
    "text": "abc", "list": [1, 2], "sub": {"k": "v"},
    "dec": {"$numberDecimal": "7.75"}, "nan": {"$numberDouble": "NaN"}})");
  struct Case {
    const char* key;
    int64_t integer;
    double number;
    std::string text;
  };
  for (const Case& c : {
           Case{"i32", 12, 12, ""},
           Case{"i64", 9000000000, 9e9, ""},
           Case{"pos", 41, 41.9, ""},
           Case{"neg", -41, -41.9, ""},  // toward zero
           Case{"yes", 1, 0, ""},        // true and false count for integers only
           Case{"no", 0, 0, ""},
           Case{"nul", 0, 0, ""},
           Case{"missing", 0, 0, ""},
           Case{"text", 0, 0, "abc"},
           Case{"list", 0, 0, ""},
           Case{"sub", 0, 0, ""},
           Case{"dec", 7, 7.75, ""},
           Case{"nan", 0, 0, ""},
       }) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(doc.Int(c.key), c.integer);
    if (std::string(c.key) != "nan") {
      EXPECT_DOUBLE_EQ(doc.Float(c.key), c.number);
    }
    EXPECT_EQ(doc.Text(c.key), c.text);
  }
  EXPECT_EQ(doc.Sub("sub").Text("k"), "v");
  EXPECT_EQ(doc.Sub("text").Text("k"), "");
  EXPECT_EQ(doc.Sub("missing").Int("k"), 0);
}

// A group key of four members, each mapped by json_fields to its lower-case key.
struct Key {
  int32_t BidderID = 0;
  std::string Zone_id;
  int64_t Yob = 0;
  std::string Currency;
  static constexpr auto json_fields() {
    using json::field;
    using R = Key;
    return json::fields(field<&R::BidderID>("bidderid"), field<&R::Zone_id>("zone_id"),
                        field<&R::Yob>("yob"), field<&R::Currency>("currency"));
  }
};

// Reads Request from the "_id" sub-document, next to count and price.
struct Group {
  Key Request;
  int64_t Count = 0;
  double Price = 0;
  static constexpr auto json_fields() {
    using json::field;
    using R = Group;
    return json::fields(field<&R::Request>("_id"), field<&R::Count>("count"),
                        field<&R::Price>("price"));
  }
};

// Numbers are truncated into integer members (1990.6 becomes 1990), values of the wrong kind leave
// defaults, the extra key is ignored, and count is read from $numberLong.
TEST(ReadRecord, FillsNestedRecordsByExactKey) {
  const Document doc = FromJson(R"({
    "_id": {"bidderid": 7.0, "zone_id": 12.0, "yob": 1990.6, "currency": ["USD"], "extra": 1},
    "count": {"$numberLong": "3"}, "Price": 1.5})");
  Group g;
  ReadRecord(doc, g);
  EXPECT_EQ(g.Request.BidderID, 7);
  EXPECT_EQ(g.Request.Zone_id, "");  // a number does not read into a text
  EXPECT_EQ(g.Request.Yob, 1990);
  EXPECT_EQ(g.Request.Currency, "");  // nor does a list
  EXPECT_EQ(g.Count, 3);
  EXPECT_EQ(g.Price, 0);  // keys match exactly: "Price" is not "price"
}

}  // namespace
}  // namespace mongoClient
