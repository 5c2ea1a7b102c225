/*
 * Serves the VAST wrapper document stored in Redis under the query's key, and stores signed VAST
 * tracking events as counts by zone, exchange and event. The wrapper route answers 500 when
 * writing failed and 404 when the key gives nothing. Otherwise it answers 200 with the stored body
 * and CORS headers. The tracking route always answers 200 with no body. Only a call whose
 * signature covers its zone, exchange and event text reaches the store.
 */
#include "ssp-main/vast_routes.h"

#include <charconv>
#include <limits>
#include <string>

#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/vast_count.h"
#include "ssp/redisClient/redis_client.h"
#include "ssp/vastxml/stored_vast.h"

namespace sspmain {

void processVastWrapper(http::ResponseWriter& w, const http::Request& r) {
  const std::string key = r.QueryValue("key");
  logger::Stdout.Println("key", logger::Shown(key));
  const vastxml::StoredVast stored = vastxml::LoadVastXml(key, redisClient::Shared());
  switch (stored.outcome) {
    case vastxml::StoredVast::Outcome::WriterFailed:
      http::Error(w, stored.error, 500);
      return;
    case vastxml::StoredVast::Outcome::NotFound:
      logger::Log.Println(
          "Key : " + logger::Shown(key) + " expired or error in getting redis key: ",
          logger::Shown(stored.error));
      http::Error(w, "Not Found", 404);
      return;
    case vastxml::StoredVast::Outcome::Written:
    // NoVariant is served like Written, with whatever body LoadVastXml returned.
    case vastxml::StoredVast::Outcome::NoVariant:
      break;
  }
  w.Header().Set("Access-Control-Allow-Credentials", "true");
  w.Header().Set("Access-Control-Allow-Origin", settings::Get().cors_origin);
  w.Header().Set("Content-Type", "text/xml;charset=UTF-8");
  w.WriteHeader(200);
  w.Write(stored.body);
}

// Parses an optional sign followed by decimal digits. No digits, or any other character, gives 0.
// A magnitude out of range saturates: "-9223372036854775809" gives the minimum and
// "99999999999999999999" the maximum.
int64_t TrackingId(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  uint64_t magnitude = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // A negative value may reach one more than the maximum, because the minimum's magnitude is 2^63.
  if (res.ec == std::errc::result_out_of_range || magnitude > kMax + (negative ? 1 : 0)) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  // 0 - magnitude wraps in unsigned arithmetic, so a magnitude of 2^63 converts to the minimum
  // without a signed overflow.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

void processVastTracking(http::ResponseWriter& w, const http::Request& r) {
  const std::string zone_text = r.QueryValue("zoneid");
  const std::string exchange_text = r.QueryValue("exchangeid");
  const std::string event = r.QueryValue("event");
  // The counts become the video report: only events of wrappers we handed out are stored.
  if (!ad::ValidUrlSignature({ad::kVastTrackingPath, zone_text, exchange_text, event},
                             r.QueryValue("sig"))) {
    logger::Log.Println("Error : ", "tracking event without a valid signature: nothing stored");
    w.WriteHeader(200);
    return;
  }
  // The signature covers the raw text, so the ids are parsed only after it holds. For example,
  // "+007" parses to 7.
  const int64_t zoneid = TrackingId(zone_text);
  const int64_t exchangeid = TrackingId(exchange_text);
  const mongoClient::VastSaved saved = mongoClient::MongoSaveVastCount(zoneid, exchangeid, event);
  logger::Stdout.Println("event", logger::Shown(event));
  // A failed save is only logged, and the caller still gets 200.
  if (!saved.ok) {
    logger::Log.Println("Error : ", logger::Shown(saved.err ? saved.err->message : std::string()));
  }
  w.WriteHeader(200);
}

}  // namespace sspmain
