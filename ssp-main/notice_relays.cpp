#include "ssp-main/notice_relays.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/encoding/base64.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/curl/http_client.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"

namespace sspmain {
namespace {

// One notice whose signature holds: the route, id, bidder and bidder URL are as we issued them.
struct SignedNotice {
  std::string id;
  std::string bidderid;
  std::string url;  // the bidder's URL, decoded
};

// The notice in the query, or nothing when it is not one we signed for this route. Anyone can
// call the relays, so nothing of theirs is recorded, fetched or logged before this holds; a
// failure logs one short line of our own words.
std::optional<SignedNotice> CheckNotice(const http::Request& r, std::string_view path,
                                        const char* url_key) {
  const encoding::Base64Decoded url = encoding::Base64Decode(r.QueryValue(url_key));
  if (!url.ok()) {
    logger::Log.Println("Error : ", url.error());
    return std::nullopt;
  }
  SignedNotice notice{r.QueryValue("id"), r.QueryValue("bidderid"), url.data};
  if (!ad::ValidUrlSignature({path, notice.id, notice.bidderid, notice.url}, r.QueryValue("sig"))) {
    logger::Log.Println("Error : ",
                        std::string(url_key) + " without a valid signature: nothing fetched");
    return std::nullopt;
  }
  return notice;
}

// One GET for the bidder's URL on the shared client, which reaches http and https only
// (redirects included), within the relay time limit. The answer is neither looked at nor read:
// the bidder only needs to see the request.
void Fetch(const std::string& url) {
  curl::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.read_body = false;
  request.timeout_ms = settings::Get().relay_timeout_ms;
  const curl::HttpResponse answer = curl::HttpClient::Shared().Do(request);
  if (!answer.ok()) {
    logger::Log.Println("Error : ", logger::Shown(answer.error));
  }
}

}  // namespace

void processWinnotice(http::ResponseWriter&, const http::Request& r) {
  if (const auto notice = CheckNotice(r, ad::kWinNoticePath, "nurl")) {
    Fetch(notice->url);
  }
}

void processBillingnotice(http::ResponseWriter&, const http::Request& r) {
  if (const auto notice = CheckNotice(r, ad::kBillingNoticePath, "burl")) {
    mongoClient::MongoSaveWinAction(notice->id);
    Fetch(notice->url);
  }
}

void processLossnotice(http::ResponseWriter&, const http::Request& r) {
  if (const auto notice = CheckNotice(r, ad::kLossNoticePath, "lurl")) {
    logger::Stderr.Println("loss", logger::Shown(notice->id));
    logger::Stderr.Println("loss", logger::Shown(notice->bidderid));
    Fetch(notice->url);
  }
}

}  // namespace sspmain
