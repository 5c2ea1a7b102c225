#include "ssp-main/jobs/quarter_hour_pipelines.h"

#include <string>

namespace sspmain {
namespace {

using mongoClient::Bson;

// The group key of every pipeline: bidder and members of the stored bid request. A 3.0 request
// keeps its site, device and user under "context"; the key takes them from there, so both
// versions give the same key columns.
Bson GroupKey(std::string_view at) {
  const std::string data = "$data." + std::string(at);
  return Bson()
      .AddText("bidderid", "$bidderid")
      .AddText("banner_type", "$banner_type")
      .AddText("zone_id", data + "site.id")
      .AddText("ua", data + "device.ua")
      .AddText("device_type", data + "device.device_type")
      .AddText("country", data + "device.geo.country")
      .AddText("ip", data + "device.ip")
      .AddText("os", data + "device.os")
      .AddText("make", data + "device.make")
      .AddText("model", data + "device.model")
      .AddText("language", data + "device.language")
      .AddText("domain", data + "site.domain")
      .AddText("page", data + "site.page")
      .AddText("gender", data + "user.gender")
      .AddText("yob", data + "user.yob")
      .AddText("currency", "$data.cur");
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
