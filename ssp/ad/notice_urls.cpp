/*
 * Builds the exchange's public URLs, each from the configured public base URL, a route path and a
 * query of escaped values. The win, billing and loss notice URLs share one helper. It
 * base64-encodes the bidder's own notice URL and signs the route, the answer id, the decimal
 * bidder id and that bidder URL. The tracking URL is signed the same way over its route and
 * values, while the impression tracker and wrapper URLs carry no signature.
 */
#include "ssp/ad/notice_urls.h"

#include <initializer_list>
#include <utility>

#include "platform/encoding/base64.h"
#include "platform/encoding/query_escape.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"

namespace ad {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

// Every value is escaped for the query: the DSP's ids may hold any byte, and a "&", "#" or
// "%" must not reshape our URL. Values of letters, digits and "-_.~" go in as they are.
std::string BuildURL(std::string_view path, std::initializer_list<Pair> query) {
  // The base is read from settings on every call, so a changed setting shows up in the next URL
  // built.
  std::string url = settings::Get().public_base_url;
  url += path;
  // The first pair gets "?" and each later one "&", so an empty list leaves just base plus path;
  // for example, key "12-7-abc" gives "/vast_wrapper?key=12-7-abc", since letters, digits and "-"
  // stay as they are.
  char sep = '?';
  for (const auto& [key, value] : query) {
    url.push_back(sep);
    // Keys go in unescaped; every caller passes a fixed name or a fixed url_key.
    url += key;
    url.push_back('=');
    url += encoding::QueryEscape(value);
    sep = '&';
  }
  return url;
}

std::string NoticeURL(std::string_view path, std::string_view id, int64_t bidderid,
                      std::string_view url_key, std::string_view bidder_url) {
  const std::string bidder = std::to_string(bidderid);
  const std::string value = encoding::Base64Encode(bidder_url);
  // The signature covers the raw bidder URL, not the base64 text that the query carries.
  const std::string sig = UrlSignature({path, id, bidder, bidder_url});
  return BuildURL(path, {{"id", id}, {"bidderid", bidder}, {url_key, value}, {"sig", sig}});
}

}  // namespace

// Gives exactly the text that NoticeURL puts after "nurl=", "burl=" or "lurl=", since both escape
// the same base64 output.
std::string NoticeValue(std::string_view bidder_url) {
  return encoding::QueryEscape(encoding::Base64Encode(bidder_url));
}

std::string WinNoticeURL(std::string_view id, int64_t bidderid, std::string_view nurl) {
  return NoticeURL(kWinNoticePath, id, bidderid, "nurl", nurl);
}

std::string BillingNoticeURL(std::string_view id, int64_t bidderid, std::string_view burl) {
  return NoticeURL(kBillingNoticePath, id, bidderid, "burl", burl);
}

std::string LossNoticeURL(std::string_view id, int64_t bidderid, std::string_view lurl) {
  return NoticeURL(kLossNoticePath, id, bidderid, "lurl", lurl);
}

std::string ImpTrackerURL(std::string_view adid, std::string_view cid, std::string_view id) {
  return BuildURL("/imp_url",
                  {{"bannerid", adid}, {"campaignid", cid}, {"zoneid", "0"}, {"id", id}});
}

std::string VastWrapperURL(std::string_view key) {
  return BuildURL("/vast_wrapper", {{"key", key}});
}

std::string VastTrackingURL(std::string_view zoneid, std::string_view exchangeid,
                            std::string_view event) {
  // The fields are signed in the order they appear in the query.
  const std::string sig = UrlSignature({kVastTrackingPath, zoneid, exchangeid, event});
  return BuildURL(kVastTrackingPath,
                  {{"zoneid", zoneid}, {"exchangeid", exchangeid}, {"event", event}, {"sig", sig}});
}

// Example: adid "12", cid "7", id "abc" give "12-7-abc"; the parts are joined as they are, with no
// escaping.
std::string VastWrapperKey(std::string_view adid, std::string_view cid, std::string_view id) {
  std::string key(adid);
  key.push_back('-');
  key += cid;
  key.push_back('-');
  key += id;
  return key;
}

}  // namespace ad
