#include "ssp-main/notice_relays.h"

#include <string>

#include "platform/encoding/base64.h"
#include "ssp/curl/http_client.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"

namespace sspmain {
namespace {

// Decodes the bidder's URL and sends one GET for it on the shared client, which reaches http
// and https only (redirects included). The answer is neither looked at nor read: the bidder
// only needs to see the request. No time limit, so the caller waits for as long as the bidder.
void relayNotice(const std::string& encoded) {
  const encoding::Base64Decoded url = encoding::Base64Decode(encoded);
  if (!url.ok()) {
    logger::Log.Println("Error : ", url.error());
    return;
  }
  curl::HttpRequest request;
  request.method = "GET";
  request.url = url.data;
  request.read_body = false;
  const curl::HttpResponse answer = curl::HttpClient::Shared().Do(request);
  if (!answer.ok()) {
    logger::Log.Println("Error : ", answer.error);
  }
}

}  // namespace

void processWinnotice(http::ResponseWriter&, const http::Request& r) {
  relayNotice(r.QueryValue("nurl"));
}

void processBillingnotice(http::ResponseWriter&, const http::Request& r) {
  mongoClient::MongoSaveWinAction(r.QueryValue("id"));
  relayNotice(r.QueryValue("burl"));
}

void processLossnotice(http::ResponseWriter&, const http::Request& r) {
  logger::Stderr.Println("loss", r.QueryValue("id"));
  logger::Stderr.Println("loss", r.QueryValue("bidderid"));
  relayNotice(r.QueryValue("lurl"));
}

}  // namespace sspmain
