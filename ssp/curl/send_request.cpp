/*
 * Turns one encoded bid request into a bounded POST to a DSP and returns the answer body.
 * PrepareBid builds the HttpRequest (time limit, body limit, plain or gzip body, headers) without
 * sending or logging anything. PostBid then sends it through the shared HttpClient and logs each
 * kind of failure. SendRequest runs the two in that order.
 */
#include "ssp/curl/send_request.h"

#include <algorithm>

#include "platform/encoding/gzip.h"
#include "platform/settings/settings.h"
#include "ssp/curl/http_client.h"
#include "ssp/logger/logger.h"

namespace curl {

std::string SendRequest(std::string_view jsonReq, const std::string& pingUrl,
                        const std::string& version, int64_t tmax, std::optional<int64_t> gZip) {
  return PostBid(PrepareBid(jsonReq, pingUrl, version, tmax, gZip));
}

PreparedBid PrepareBid(std::string_view jsonReq, const std::string& pingUrl,
                       const std::string& version, int64_t tmax, std::optional<int64_t> gZip) {
  PreparedBid bid;
  HttpRequest& req = bid.request;
  req.method = "POST";
  req.url = pingUrl;
  // Every exchange is bounded: an ad request without a positive tmax gets the shipped limit,
  // and none may hold the auction longer than the service allows.
  const settings::Settings& conf = settings::Get();
  // E.g. with a default of 120 and a maximum of 200, a tmax of 0 gives 120 and a tmax of 500 gives
  // 200.
  req.timeout_ms =
      std::min(tmax > 0 ? tmax : conf.dsp_default_timeout_ms, conf.dsp_max_timeout_ms);
  req.max_body_bytes = conf.dsp_answer_limit_bytes;
  // Only a value of exactly 1 compresses; an absent gzip or any other value sends plain JSON with
  // its own content type.
  if (gZip.has_value() && *gZip == 1) {
    auto packed = encoding::GzipCompress(jsonReq);
    // The bid is returned with its request half built; PostBid checks `error` first and never
    // sends such a request.
    if (packed.error) {
      bid.error = std::move(packed.error);
      return bid;
    }
    req.body = std::move(packed.data);
    req.headers.emplace_back("Content-Encoding", "gzip");
  } else {
    req.body.assign(jsonReq);
    req.headers.emplace_back("Content-Type", "application/json");
  }
  req.headers.emplace_back("X-Openrtb-Version", version);
  return bid;
}

std::string PostBid(const PreparedBid& bid) {
  if (bid.error) {
    logger::Log.Println("Error ", *bid.error);
    return {};
  }
  const HttpRequest& req = bid.request;
  HttpResponse res = HttpClient::Shared().Do(req);
  // The HTTP status is not checked: any answer that was read comes back. Only Exchange failures
  // also log the request line.
  switch (res.failure) {
    case Failure::None:
      return std::move(res.body);
    case Failure::Build:
      logger::Log.Println("Error =0", logger::Shown(res.error));
      break;
    case Failure::Exchange:
      logger::Log.Println("REQ", logger::Shown(Describe(req)));
      logger::Log.Println("Error =1", logger::Shown(res.error));
      break;
    case Failure::Read:
      logger::Log.Println("Error =2", logger::Shown(res.error));
      break;
  }
  return {};
}

// Both notice senders ignore their arguments.
void SendWNotices(const std::string&) {}

void SendLNotices(const std::vector<std::string>&) {}

}  // namespace curl
