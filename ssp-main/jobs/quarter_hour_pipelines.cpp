#include "ssp-main/jobs/quarter_hour_pipelines.h"

#include <string>
#include <utility>
#include <variant>

namespace sspmain {
namespace {

// The group key of every pipeline: bidder and members of the stored bid request. A 3.0 request
// keeps its site, device and user under "context"; the key takes them from there, so both
// versions give the same key columns.
std::string GroupKey(std::string_view at) {
  const std::string p(at);
  return R"({"bidderid":"$bidderid","banner_type":"$banner_type","zone_id":"$data.)" + p +
         R"(site.id","ua":"$data.)" + p + R"(device.ua","device_type":"$data.)" + p +
         R"(device.device_type","country":"$data.)" + p + R"(device.geo.country","ip":"$data.)" +
         p + R"(device.ip","os":"$data.)" + p + R"(device.os","make":"$data.)" + p +
         R"(device.make","model":"$data.)" + p + R"(device.model","language":"$data.)" + p +
         R"(device.language","domain":"$data.)" + p + R"(site.domain","page":"$data.)" + p +
         R"(site.page","gender":"$data.)" + p + R"(user.gender","yob":"$data.)" + p +
         R"(user.yob","currency":"$data.cur"})";
}

// Only the events whose own date-time lies in the quarter: a collection name that two different
// times share, or an event copied late, cannot mix quarters.
std::string MatchStage(const Shape& shape, const BucketWindow& w) {
  return R"({"$match":{"datetime":{"$gte":")" + w.from + R"(","$lt":")" + w.to +
         R"("},"data.context":{"$exists":)" + std::string(shape.has_context) + "}}}";
}

mongoClient::Bson Parsed(const std::string& text) {
  auto parsed = mongoClient::Bson::FromJson(text);
  return std::move(std::get<mongoClient::Bson>(parsed));  // built from fixed parts: always parses
}

}  // namespace

mongoClient::Bson GroupPipeline(const Shape& shape, const BucketWindow& w, std::string_view sum) {
  return Parsed("[" + MatchStage(shape, w) + R"(,{"$group":{"_id":)" + GroupKey(shape.at) + "," +
                std::string(sum) + "}}]");
}

mongoClient::Bson ProbePipeline(const Shape& shape, const BucketWindow& w) {
  return Parsed("[" + MatchStage(shape, w) + R"(,{"$limit":1}])");
}

}  // namespace sspmain
