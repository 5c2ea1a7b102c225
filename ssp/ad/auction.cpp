#include "ssp/ad/auction.h"

#include <vector>

#include "platform/executor/executor.h"
#include "platform/json/json.h"
#include "ssp/ad/dsp_request.h"
#include "ssp/ad/macros.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/ad/video_win.h"
#include "ssp/ad/winner_selection.h"
#include "ssp/curl/send_request.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"
#include "ssp/request25/request25.h"
#include "ssp/request30/request30.h"

namespace ad {

namespace {

// Decodes a DSP's answer by its version; a decoding error is logged and the record keeps what
// was read before it.
bidderResponse DecodeAnswer(const customapi::Dsp& dsp, const std::string& body) {
  bidderResponse place{dsp.ID, dsp.AT, dsp.SeconBidBuffer, {}};
  if (IsOpenRtb30(dsp)) {
    openrtb3::Response answer;
    if (auto err = json::Unmarshal(body, answer)) {
      logger::Log.Println("Error :", err->message);
    }
    place.Response = std::move(answer);
    return place;
  }
  logger::Stdout.Println("Res", body);
  openrtb::BidResponse answer;
  if (auto err = json::Unmarshal(body, answer)) {
    logger::Stdout.Println(err->message);
    logger::Log.Println("Error :", err->message);
  }
  place.Response = std::move(answer);
  return place;
}

const std::string& AnswerId(const bidderResponse& place) {
  if (const auto* r25 = std::get_if<openrtb::BidResponse>(&place.Response)) {
    return r25->ID;
  }
  return std::get<openrtb3::Response>(place.Response).ID;
}

struct WinnerContext {
  const std::string& zoneid;
  const std::string& sent_request;  // the bid request sent to the winner's DSP
  redisClient::RedisClient& redisclient;
};

void RewriteWinner(customapi::CustomResponse& v, const WinnerContext& ctx) {
  const std::string bidder = std::to_string(v.Bidderid);
  v.NURL = WinNoticeURL(v.ID, v.Bidderid, replaceMacros(v, v.NURL));
  curl::SendWNotices(v.NURL);

  // The win record carries the winner's own answer id and the request its DSP was sent.
  executor::Background().Post(
      [responseId = v.ID, jsonReq = ctx.sent_request, dsp = v.Bidderid, price = v.Price / 1000] {
        mongoClient::MongoSaveWin(responseId, jsonReq, dsp, price);
      });

  const std::string burl = replaceMacros(v, v.BURL);
  ReplaceAll(v.Adm, "{ad_network_id}", bidder);
  ReplaceAll(v.Adm, "{days}", "30");
  v.BURL = BillingNoticeURL(v.ID, v.Bidderid, burl);
  if (v.Adm.find("<VAST") != std::string::npos) {
    HandOnVideoWin(v, VideoWinContext{ctx.zoneid, bidder, ctx.redisclient});
  }
}

}  // namespace

AnswerMap Ssp_adprocessing(const customapi::CustomRequest& req,
                           redisClient::RedisClient& redisclient) {
  const std::string zoneid = req.Site ? req.Site->ID : std::string();
  DspRequests requests(request25::FormCommonObjects(req), request30::FormCommonObjects(req));

  std::vector<bidderResponse> arrRes(req.Dsp.size());
  std::vector<std::string> sent(req.Dsp.size());  // per filled place: the request its DSP got
  size_t filled = 0;
  for (const customapi::Dsp& dsp : req.Dsp) {
    const std::string jsonReq = requests.EncodeFor(dsp, req.TMax);
    if (!mongoClient::MongoSaveRequest(req.ID, jsonReq, dsp.ID, dsp.Ver)) {
      logger::Log.Println("Error : Request not inserted in Mongodb");
    }
    logger::Stdout.Println("Req", jsonReq);
    const std::string body = curl::SendRequest(jsonReq, dsp.Ping_url, dsp.Ver, req.TMax, dsp.Gzip);
    if (body.empty()) {
      continue;
    }
    arrRes[filled] = DecodeAnswer(dsp, body);
    sent[filled] = jsonReq;
    const std::string& responseId = AnswerId(arrRes[filled]);
    ++filled;
    if (!mongoClient::MongoSaveResponse(responseId, req.ID, jsonReq, dsp.ID, dsp.Ver)) {
      logger::Log.Println("Error : Response not inserted in Mongodb");
    }
  }

  Selection selection = GetHighestBid(arrRes);
  for (auto& [imp, winner] : selection.winners) {
    const size_t place = selection.winner_place.at(imp);
    RewriteWinner(winner, WinnerContext{zoneid, sent[place], redisclient});
  }
  AnswerMap output{std::move(selection.winners)};
  if (!selection.lnotices.empty()) {
    curl::SendLNotices(selection.lnotices);
  }
  return output;
}

}  // namespace ad
