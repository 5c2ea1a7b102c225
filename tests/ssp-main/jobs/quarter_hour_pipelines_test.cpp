/*
 * Builds the aggregation pipelines for one quarter-hour window and compares their BSON bytes with
 * those of the same pipelines parsed from JSON text, so member order and value types must match as
 * well as values. Bytes gives the raw encoding that is compared, and Json prints the built
 * pipeline as canonical extended JSON when the two differ.
 */
#include "ssp-main/jobs/quarter_hour_pipelines.h"

#include <bson/bson.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace sspmain {
namespace {

// Takes the document's whole encoded length from its header, so two documents compare equal only
// when their encodings match byte for byte.
std::string Bytes(const mongoClient::Bson& doc) {
  return std::string(reinterpret_cast<const char*>(bson_get_data(doc.get())), doc.get()->len);
}

std::string Json(const mongoClient::Bson& doc) {
  char* text = bson_as_canonical_extended_json(doc.get(), nullptr);
  // The library's text is copied before it is freed; a null result becomes the empty string.
  std::string out = text != nullptr ? text : "";
  bson_free(text);
  return out;
}

// The pipelines the servers are sent, member for member and type for type (the counting $sum
// and $limit as 32-bit integers, "$exists" as a boolean).
TEST(QuarterHourPipelines, AreTheDocumentsTheServersAreSent) {
  BucketWindow w;
  w.from = "2021-02-28 23:00:00";
  w.to = "2021-02-28 23:15:00";
  const std::string match =
      R"({"$match":{"datetime":{"$gte":"2021-02-28 23:00:00","$lt":"2021-02-28 23:15:00"},)"
      R"("data.context":{"$exists":)";
  // Builds the expected $group key with `p` inserted after "data.": with "" the zone is
  // "$data.site.id", and with "context." it is "$data.context.site.id". The currency stays
  // "$data.cur" for both.
  auto key = [](const std::string& p) {
    return R"({"bidderid":"$bidderid","banner_type":"$banner_type","zone_id":"$data.)" + p +
           R"(site.id","ua":"$data.)" + p + R"(device.ua","device_type":"$data.)" + p +
           R"(device.device_type","country":"$data.)" + p + R"(device.geo.country","ip":"$data.)" +
           p + R"(device.ip","os":"$data.)" + p + R"(device.os","make":"$data.)" + p +
           R"(device.make","model":"$data.)" + p + R"(device.model","language":"$data.)" + p +
           R"(device.language","domain":"$data.)" + p + R"(site.domain","page":"$data.)" + p +
           R"(site.page","gender":"$data.)" + p + R"(user.gender","yob":"$data.)" + p +
           R"(user.yob","currency":"$data.cur"})";
  };
  struct Case {
    mongoClient::Bson built;
    std::string text;
  };
  // The first case expects "$exists": false and a count of requests; the second and third expect
  // "$exists": true.
  const Case cases[] = {
      {GroupPipeline(kShapes[0], w, kRequestSums[0]),
       "[" + match + R"(false}}},{"$group":{"_id":)" + key("") +
           R"(,"request_count":{"$sum":1}}}])"},
      {GroupPipeline(kShapes[1], w, kWinSums[3]),
       "[" + match + R"(true}}},{"$group":{"_id":)" + key("context.") +
           R"(,"price_count":{"$sum":"$price"}}}])"},
      {ProbePipeline(kShapes[1], w), "[" + match + R"(true}}},{"$limit":1}])"},
  };
  for (const Case& c : cases) {
    auto parsed = mongoClient::Bson::FromJson(c.text);
    // A parse failure stops the test and prints the JSON text, since comparing bytes would then
    // mean nothing.
    ASSERT_TRUE(std::holds_alternative<mongoClient::Bson>(parsed)) << c.text;
    EXPECT_EQ(Bytes(c.built), Bytes(std::get<mongoClient::Bson>(parsed))) << Json(c.built);
  }
}

}  // namespace
}  // namespace sspmain
