#include "ssp-main/notice_relays.h"

#include <string>

#include "platform/encoding/base64.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"
#include "ssp/curl/http_client.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"

namespace sspmain {
namespace {

// Decodes the bidder's URL and sends one GET for it on the shared client, which reaches http
// and https only (redirects included), within the relay time limit. Only a URL signed by this
// service is fetched: anyone can call the relays, and they must not fetch for strangers. The
// answer is neither looked at nor read: the bidder only needs to see the request.
void relayNotice(const http::Request& r, const char* url_key) {
  const encoding::Base64Decoded url = encoding::Base64Decode(r.QueryValue(url_key));
  if (!url.ok()) {
    logger::Log.Println("Error : ", url.error());
    return;
  }
  if (!ad::ValidNoticeSignature(url.data, r.QueryValue("sig"))) {
    logger::Log.Println("Error : ",
                        std::string(url_key) + " without a valid signature: nothing fetched");
    return;
  }
  curl::HttpRequest request;
  request.method = "GET";
  request.url = url.data;
  request.read_body = false;
  request.timeout_ms = settings::Get().relay_timeout_ms;
  const curl::HttpResponse answer = curl::HttpClient::Shared().Do(request);
  if (!answer.ok()) {
    logger::Log.Println("Error : ", answer.error);
  }
}

}  // namespace

void processWinnotice(http::ResponseWriter&, const http::Request& r) { relayNotice(r, "nurl"); }

void processBillingnotice(http::ResponseWriter&, const http::Request& r) {
  mongoClient::MongoSaveWinAction(r.QueryValue("id"));
  relayNotice(r, "burl");
}

void processLossnotice(http::ResponseWriter&, const http::Request& r) {
  logger::Stderr.Println("loss", r.QueryValue("id"));
  logger::Stderr.Println("loss", r.QueryValue("bidderid"));
  relayNotice(r, "lurl");
}

}  // namespace sspmain
