#include "ssp/mongoClient/vast_count.h"

#include <ctime>

#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/recovery.h"
#include "ssp/mongoClient/time_buckets.h"

namespace mongoClient {

namespace {

std::string NewObjectId() {
  bson_oid_t oid;
  bson_oid_init(&oid, nullptr);
  char hex[25];
  bson_oid_to_string(&oid, hex);
  return hex;
}

int Len(const std::string& s) { return static_cast<int>(s.size()); }

}  // namespace

Bson VastDocument(const VastCount& vast) {
  bson_oid_t oid;
  if (bson_oid_is_valid(vast.Id.c_str(), vast.Id.size())) {
    bson_oid_init_from_string(&oid, vast.Id.c_str());
  } else {
    bson_oid_init(&oid, nullptr);
  }
  Bson doc;
  bson_append_oid(doc.get(), "_id", 3, &oid);
  AppendInteger(doc.get(), "exchangeid", vast.Exchangeid);
  AppendInteger(doc.get(), "zoneid", vast.Zoneid);
  bson_append_utf8(doc.get(), "event", 5, vast.Event.data(), Len(vast.Event));
  bson_append_utf8(doc.get(), "datetime", 8, vast.Datetime.data(), Len(vast.Datetime));
  return doc;
}

VastSaved MongoSaveVastCount(int64_t zoneid, int64_t exchangeid, const std::string& event) {
  return RecoverOr(VastSaved{}, [&] {
    // One reading names the collection and stamps the document: a second one, after the dial,
    // could fall in the next hour, whose job reads another collection.
    const std::tm local = LocalTime(Now());
    const std::string collection = kVastCollection + HourSuffix(local);
    MongoHandle handle = MongoCollection(collection);
    if (!handle.ok()) {
      return VastSaved{};  // the connection failure is in the service log
    }
    VastCount vast;
    vast.Id = NewObjectId();
    vast.Exchangeid = exchangeid;
    vast.Zoneid = zoneid;
    vast.Event = event;
    vast.Datetime = DateTimeText(local);
    std::optional<Error> err = handle.collection.InsertOne(VastDocument(vast));
    handle.Close();
    if (err) {
      return VastSaved{std::move(err), false};
    }
    return VastSaved{std::nullopt, true};
  });
}

}  // namespace mongoClient
