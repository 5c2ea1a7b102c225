#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "ssp/mongoClient/bson_doc.h"

// VAST tracking events, one document per tracking call, in the collection of the hour:
// "ssp_zuvast_" + hour suffix.

namespace mongoClient {

// One VAST tracking event as stored.
struct VastCount {
  std::string Id;  // the object id's hex text; the service makes a new one per document
  int64_t Exchangeid = 0;
  int64_t Zoneid = 0;
  std::string Event;
  std::string Datetime;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = VastCount;
    return json::fields(field<&R::Id>("_id"), field<&R::Exchangeid>("exchangeid", always),
                        field<&R::Zoneid>("zoneid", always), field<&R::Event>("event", always),
                        field<&R::Datetime>("datetime", always));
  }
};

// The stored document: "_id" (an object id made from `Id`, or a new one when `Id` is not one),
// then the two ids as 32-bit integers when they fit and 64-bit ones otherwise, event, datetime.
Bson VastDocument(const VastCount& vast);

struct VastSaved {
  std::optional<Error> err;
  bool ok = false;  // false also comes without an error: treat false as failure
};

// Stores one tracking event with a new object id and the current local date-time, in the
// collection of that date-time's hour (one clock reading gives both).
VastSaved MongoSaveVastCount(int64_t zoneid, int64_t exchangeid, const std::string& event);

}  // namespace mongoClient
