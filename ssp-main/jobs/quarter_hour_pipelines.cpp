#include "ssp-main/jobs/quarter_hour_pipelines.h"

#include <string>
#include <utility>

namespace sspmain {
namespace {

using mongoClient::Bson;

// The group key of every pipeline: bidder and members of the stored bid request. A 3.0 request
// keeps its site, device and user under "context"; the key takes them from there, so both
// versions give the same key columns.
Bson GroupKey(std::string_view at) {
  // Key member and where the stored bid request holds it, in the key's order.
  constexpr std::pair<std::string_view, std::string_view> kFromRequest[] = {
      {"zone_id", "site.id"},
      {"ua", "device.ua"},
      {"device_type", "device.device_type"},
      {"country", "device.geo.country"},
      {"ip", "device.ip"},
      {"os", "device.os"},
      {"make", "device.make"},
      {"model", "device.model"},
      {"language", "device.language"},
      {"domain", "site.domain"},
      {"page", "site.page"},
      {"gender", "user.gender"},
      {"yob", "user.yob"},
  };
  Bson key;
  key.AddText("bidderid", "$bidderid").AddText("banner_type", "$banner_type");
  for (const auto& [member, path] : kFromRequest) {
    key.AddText(member, "$data." + std::string(at) + std::string(path));
  }
  return key.AddText("currency", "$data.cur");
}

// Only the events whose own date-time lies in the quarter: a collection name that two different
// times share, or an event copied late, cannot mix quarters.
Bson MatchStage(const Shape& shape, const BucketWindow& w) {
  return Bson().AddDoc(
      "$match", Bson()
                    .AddDoc("datetime", Bson().AddText("$gte", w.from).AddText("$lt", w.to))
                    .AddDoc("data.context", Bson().AddBool("$exists", shape.has_context)));
}

Bson Accumulator(const Sum& sum) {
  return sum.field.empty() ? Bson().AddInt32("$sum", 1) : Bson().AddText("$sum", sum.field);
}

}  // namespace

Bson GroupPipeline(const Shape& shape, const BucketWindow& w, const Sum& sum) {
  return Bson::List(
      {MatchStage(shape, w),
       Bson().AddDoc("$group",
                     Bson().AddDoc("_id", GroupKey(shape.at)).AddDoc(sum.name, Accumulator(sum)))});
}

Bson ProbePipeline(const Shape& shape, const BucketWindow& w) {
  return Bson::List({MatchStage(shape, w), Bson().AddInt32("$limit", 1)});
}

}  // namespace sspmain
