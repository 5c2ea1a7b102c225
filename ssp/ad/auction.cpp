#include "ssp/ad/auction.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/json/json.h"
#include "platform/linelog/shown_text.h"
#include "platform/settings/settings.h"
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
      logger::Log.Println("Error :", logger::Shown(err->message));
    }
    place.Response = std::move(answer);
    return place;
  }
  // The whole answer, but no line of its own making.
  logger::Stdout.Println("Res", linelog::ShownText(body, body.size()));
  openrtb::BidResponse answer;
  if (auto err = json::Unmarshal(body, answer)) {
    logger::Stdout.Println(logger::Shown(err->message));
    logger::Log.Println("Error :", logger::Shown(err->message));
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

// What the win saver records for one winner: its own answer id, the request its DSP was sent
// (by the answer list place of its DSP), the DSP and the price in the unit of the win records.
struct WinEvent {
  std::string responseId;
  size_t place = 0;
  int64_t dsp = 0;
  double price = 0;
};

struct WinnerContext {
  const std::string& zoneid;
  size_t place;  // of the answer that won
  redisClient::RedisClient& redisclient;
  std::vector<WinEvent>& wins;  // stored once every winner is rewritten
};

// False when the winner's substituted nurl or burl would grow past the notice URL limit: it then
// loses, and its impression is answered without an ad.
bool RewriteWinner(customapi::CustomResponse& v, const WinnerContext& ctx) {
  const std::string bidder = std::to_string(v.Bidderid);
  const auto nurl = replaceMacros(v, v.NURL);
  const auto burl = nurl ? replaceMacros(v, v.BURL) : std::nullopt;
  if (!burl) {
    logger::Log.Println("Error : winner of DSP", v.Bidderid, "dropped: its", nurl ? "burl" : "nurl",
                        "grows past", settings::Get().notice_url_limit_bytes, "bytes");
    return false;
  }
  v.NURL = WinNoticeURL(v.ID, v.Bidderid, *nurl);
  curl::SendWNotices(v.NURL);

  ctx.wins.push_back(WinEvent{v.ID, ctx.place, v.Bidderid, v.Price / 1000});

  ReplaceAll(v.Adm, "{ad_network_id}", bidder);
  ReplaceAll(v.Adm, "{days}", "30");
  v.BURL = BillingNoticeURL(v.ID, v.Bidderid, *burl);
  if (v.Adm.find("<VAST") != std::string::npos) {
    HandOnVideoWin(v, VideoWinContext{ctx.zoneid, bidder, ctx.redisclient});
  }
  return true;
}

OfferedImps OfferedImpressions(const customapi::CustomRequest& req) {
  OfferedImps offered;
  for (const customapi::Impression& imp : req.Imp) {
    offered.insert(imp.ID);
  }
  return offered;
}

// The time left of the auction's DSP exchanges together.
class AuctionClock {
 public:
  explicit AuctionClock(int64_t limit_ms)
      : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms)) {}
  int64_t LeftMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                 std::chrono::steady_clock::now())
        .count();
  }

 private:
  std::chrono::steady_clock::time_point deadline_;
};

// The lines an auction writes for events that did not reach Redis.
void LogUnsaved(const std::vector<mongoClient::EventBatch::Ack>& acks) {
  for (const mongoClient::EventBatch::Ack& ack : acks) {
    if (ack.inserted) {
      continue;
    }
    if (ack.kind == mongoClient::EventBatch::Kind::Request) {
      logger::Log.Println("Error : Request not inserted in Mongodb");
    } else {
      logger::Log.Println("Error : Response not inserted in Mongodb");
    }
  }
}

}  // namespace

AnswerMap Ssp_adprocessing(const customapi::CustomRequest& req,
                           redisClient::RedisClient& redisclient) {
  const std::string zoneid = req.Site ? req.Site->ID : std::string();
  DspRequests requests(request25::FormCommonObjects(req), request30::FormCommonObjects(req));

  std::vector<bidderResponse> arrRes(req.Dsp.size());
  // Per filled place, the DSP entry that answered and the request it got, kept for the win
  // records while the kept requests fit in the bytes an auction's win records may hold; a
  // winner's request that was not kept is encoded again.
  const auto win_bytes = static_cast<size_t>(settings::Get().auction_win_batch_bytes);
  std::vector<size_t> entry_of_place(req.Dsp.size());
  std::vector<std::optional<std::string>> kept(req.Dsp.size());
  size_t kept_bytes = 0;
  size_t filled = 0;
  // A DSP's response event waits for the next DSP's request event and goes out with it in one
  // round trip; both are acknowledged before that DSP is asked. The post to that DSP is made
  // ready (compressed, for a gzip DSP) while Redis stores them.
  mongoClient::EventBatch events;
  const AuctionClock clock(settings::Get().auction_max_ms);
  for (size_t asked = 0; asked < req.Dsp.size(); ++asked) {
    if (clock.LeftMs() <= 0) {
      logger::Log.Println("Error : auction ran out of its", settings::Get().auction_max_ms,
                          "ms:", req.Dsp.size() - asked, "DSPs not asked");
      break;
    }
    const customapi::Dsp& dsp = req.Dsp[asked];
    std::string jsonReq = requests.EncodeFor(dsp, req.TMax);
    events.AddRequest(req.ID, jsonReq, dsp.ID, dsp.Ver);
    curl::PreparedBid bid;
    LogUnsaved(events.Push(
        [&] { bid = curl::PrepareBid(jsonReq, dsp.Ping_url, dsp.Ver, req.TMax, dsp.Gzip); }));
    // A DSP whose request is recorded is asked, if only for the last millisecond.
    bid.request.timeout_ms = std::min(bid.request.timeout_ms, std::max<int64_t>(1, clock.LeftMs()));
    logger::Stdout.Println("Req", jsonReq);
    const std::string body = curl::PostBid(bid);
    if (body.empty()) {
      continue;
    }
    arrRes[filled] = DecodeAnswer(dsp, body);
    entry_of_place[filled] = asked;
    events.AddResponse(AnswerId(arrRes[filled]), req.ID, jsonReq, dsp.ID, dsp.Ver);
    if (kept_bytes + jsonReq.size() <= win_bytes) {
      kept_bytes += jsonReq.size();
      kept[filled] = std::move(jsonReq);
    }
    ++filled;
  }
  LogUnsaved(events.Push());

  Selection selection = GetHighestBid(arrRes, OfferedImpressions(req));
  std::vector<WinEvent> wins;
  for (auto it = selection.winners.begin(); it != selection.winners.end();) {
    const size_t place = selection.winner_place.at(it->first);
    if (RewriteWinner(it->second, WinnerContext{zoneid, place, redisclient, wins})) {
      ++it;
    } else {
      it = selection.winners.erase(it);
    }
  }
  if (!wins.empty()) {
    // Only the winners' requests are needed from here on.
    std::vector<bool> won(filled);
    for (const WinEvent& w : wins) {
      won[w.place] = true;
    }
    for (size_t place = 0; place < filled; ++place) {
      if (!won[place] && kept[place]) {
        kept_bytes -= kept[place]->size();
        kept[place].reset();
      }
    }
    // Each win record holds the request its DSP got: once the kept requests and the records
    // pass the bound, the records are stored on the auction's path a batch at a time, the last
    // batch off it.
    mongoClient::EventBatch batch;
    size_t batch_bytes = 0;
    std::optional<size_t> encoded_place;
    std::string encoded;  // the request that the DSP of `encoded_place` got, encoded again
    for (const WinEvent& w : wins) {
      if (!kept[w.place] && encoded_place != w.place) {
        encoded = requests.EncodeAsSentTo(req.Dsp, entry_of_place[w.place], req.TMax);
        encoded_place = w.place;
      }
      const std::string& sent = kept[w.place] ? *kept[w.place] : encoded;
      if (batch_bytes > 0 && kept_bytes + batch_bytes + sent.size() > win_bytes) {
        mongoClient::MongoSaveWins(batch);
        batch = mongoClient::EventBatch();
        batch_bytes = 0;
      }
      batch.AddWin(w.responseId, sent, w.dsp, w.price);
      batch_bytes += sent.size();
    }
    mongoClient::SaveWinsLater(std::move(batch));
  }
  AnswerMap output{std::move(selection.winners)};
  if (!selection.lnotices.empty()) {
    curl::SendLNotices(selection.lnotices);
  }
  return output;
}

}  // namespace ad
