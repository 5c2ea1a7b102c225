// The URL texts that arrive from outside: request targets and their paths and queries (the HTTP
// server), and the DSP and notice URLs the exchange is asked to call.

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/encoding/base64.h"
#include "platform/encoding/query_escape.h"
#include "platform/http/url.h"
#include "ssp/ad/notice_signature.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/curl/url_target.h"

namespace {

// With no '?', find returns npos, and npos + 1 wraps to 0, so the whole URL is parsed as the
// query.
http::Values QueryOf(const std::string& url) {
  return http::ParseQuery(std::string_view(url).substr(url.find('?') + 1));
}

// Our signed URLs carry any values: what their routes read back is what was signed.
void RequireSignedUrlsReadBack(std::string_view text) {
  // Cuts the input into three parts, the last taking any remainder; for 10 bytes, third is 3,
  // giving a = [0,3), b = [3,6), c = [6,10).
  const size_t third = text.size() / 3;
  const std::string_view a = text.substr(0, third);
  const std::string_view b = text.substr(third, third);
  const std::string_view c = text.substr(2 * third);

  // The three parts become zone, exchange and event, and must come back unchanged from the parsed
  // query.
  const std::string tracking = ad::VastTrackingURL(a, b, c);
  const http::Values t = QueryOf(tracking);
  fuzz::Require(t.Get("zoneid") == a && t.Get("exchangeid") == b && t.Get("event") == c,
                "a tracking URL's values read back", tracking);
  fuzz::Require(ad::ValidUrlSignature({ad::kVastTrackingPath, a, b, c}, t.Get("sig")),
                "a tracking URL's signature holds", tracking);

  // The bidder id is fixed at -7; the billing URL carries c base64-encoded in its burl value.
  const std::string billing = ad::BillingNoticeURL(a, -7, c);
  const http::Values n = QueryOf(billing);
  const encoding::Base64Decoded url = encoding::Base64Decode(n.Get("burl"));
  fuzz::Require(n.Get("id") == a && url.ok() && url.data == c, "a billing URL's values read back",
                billing);
  // The same signature must hold for the billing route and fail for the win route, so one route's
  // URL cannot pass as the other's.
  fuzz::Require(
      ad::ValidUrlSignature({ad::kBillingNoticePath, a, n.Get("bidderid"), c}, n.Get("sig")) &&
          !ad::ValidUrlSignature({ad::kWinNoticePath, a, n.Get("bidderid"), c}, n.Get("sig")),
      "a billing URL's signature holds for its route only", billing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  // These results are discarded; the inputs only need to run through without crashing.
  if (const auto target = http::ParseTarget(text)) {
    (void)http::CleanPath(target->path);
    (void)http::ParseQuery(target->raw_query);
  }
  (void)http::ParseQuery(text);
  (void)encoding::QueryUnescape(text);

  const std::string clean = http::CleanPath(text);
  // Cleaning must be idempotent: a cleaned path cleaned again stays the same.
  fuzz::Require(http::CleanPath(clean) == clean, "a clean path stays as it is", clean);

  // Escaping then unescaping any bytes, as a path or as a query value, must give the input back.
  const std::optional<std::string> path = encoding::PathUnescape(encoding::EscapePath(text));
  fuzz::Require(path && *path == text, "an escaped path unescapes to itself");
  const std::optional<std::string> value = encoding::QueryUnescape(encoding::QueryEscape(text));
  fuzz::Require(value && *value == text, "an escaped query value unescapes to itself");

  (void)curl::ParseTarget("Post", text);
  RequireSignedUrlsReadBack(text);
  return 0;
}
