#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ad {

// The keyed signature ("sig") that each URL we hand out for a caller to come back with carries,
// so a route acts only on values this service (or a sibling holding the same key) put together:
// HMAC-SHA256 under the notice_signing_key setting over every field in order, each written as
// its length in bytes (decimal), ":" and its bytes, so no two lists of fields sign alike; the
// first 16 bytes of the digest as lowercase hex. The first field names the route.
//
//   notice URLs:   {path, id, bidderid, bidder URL}, e.g. {"/billing_notice", "r1", "7", burl}
//   tracking URLs: {"/vast_tracking", zoneid, exchangeid, event}
std::string UrlSignature(std::initializer_list<std::string_view> fields);

// Whether `signature` is the signature of `fields`; compared in constant time.
bool ValidUrlSignature(std::initializer_list<std::string_view> fields, std::string_view signature);

}  // namespace ad
