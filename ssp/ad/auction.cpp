#include "ssp/ad/auction.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/ad/auction_charge.h"
#include "ssp/ad/dsp_answer.h"
#include "ssp/ad/dsp_request.h"
#include "ssp/ad/macros.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/ad/video_win.h"
#include "ssp/ad/win_records.h"
#include "ssp/ad/winner_selection.h"
#include "ssp/curl/send_request.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"
#include "ssp/request25/request25.h"
#include "ssp/request30/request30.h"

namespace ad {

namespace {

// The most bytes the JSON writer makes of one text byte ("<" becomes \u003c).
constexpr uint64_t kAnswerBytesPerTextByte = 6;

struct WinnerContext {
  const std::string& zoneid;
  size_t place;  // of the answer that won
  redisClient::RedisClient& redisclient;
  std::vector<WinEvent>& wins;  // stored once every winner is rewritten
  const HoldBytes& hold;        // the auction's charge
};

// False, logged, when the auction's charge cannot take `bytes` more for winner `v`.
bool Held(const customapi::CustomResponse& v, uint64_t bytes, const WinnerContext& ctx) {
  if (ctx.hold(bytes)) {
    return true;
  }
  logger::Log.Println("Error : winner of DSP", v.Bidderid, "dropped: its charge of", bytes,
                      "bytes does not fit the body budget");
  return false;
}

// False when the winner's substituted nurl or burl would grow past the notice URL limit, or
// what its rewriting holds does not fit the auction's charge: it then loses, and its impression
// is answered without an ad.
bool RewriteWinner(customapi::CustomResponse& v, const WinnerContext& ctx) {
  const std::string bidder = std::to_string(v.Bidderid);
  const auto nurl = replaceMacros(v, v.NURL);
  const auto burl = nurl ? replaceMacros(v, v.BURL) : std::nullopt;
  if (!burl) {
    logger::Log.Println("Error : winner of DSP", v.Bidderid, "dropped: its", nurl ? "burl" : "nurl",
                        "grows past", settings::Get().notice_url_limit_bytes, "bytes");
    return false;
  }
  // Both notice URLs copy the answer id and the substituted URLs, and so does the win event; a
  // video win's markup goes to the VAST store while a wrapper holding the billing notice URL
  // takes its place; and the winner is written into the auction's answer, where a text byte may
  // take up to six. The least of it is charged before the notice URLs are made.
  const uint64_t least = 3 * v.ID.size() + nurl->size() + burl->size();
  if (!Held(v, least, ctx)) {
    return false;
  }
  std::string win_notice = WinNoticeURL(v.ID, v.Bidderid, *nurl);
  std::string billing_notice = BillingNoticeURL(v.ID, v.Bidderid, *burl);
  const bool video = v.Adm.find("<VAST") != std::string::npos;
  const uint64_t grown = win_notice.size() + billing_notice.size();
  const uint64_t bytes = grown + v.ID.size() + (video ? v.Adm.size() + billing_notice.size() : 0) +
                         kAnswerBytesPerTextByte * (TextBytes(v) + grown);
  if (bytes > least && !Held(v, bytes - least, ctx)) {
    return false;
  }
  v.NURL = std::move(win_notice);
  curl::SendWNotices(v.NURL);

  ctx.wins.push_back(WinEvent{v.ID, ctx.place, v.Bidderid, v.Price / 1000});

  ReplaceAll(v.Adm, "{ad_network_id}", bidder);
  ReplaceAll(v.Adm, "{days}", "30");
  v.BURL = std::move(billing_notice);
  if (video) {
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
                           redisClient::RedisClient& redisclient, http::BodyReservation* held,
                           mongoClient::CarriedWins& carried) {
  const settings::Settings& limits = settings::Get();
  const std::string zoneid = req.Site ? req.Site->ID : std::string();
  DspRequests requests(request25::FormCommonObjects(req), request30::FormCommonObjects(req));

  AuctionCharge charge(held, static_cast<uint64_t>(limits.http_body_handling_multiple));
  WinRecords win_records(static_cast<uint64_t>(limits.auction_win_batch_bytes), charge);
  std::vector<Answered> answered;
  answered.reserve(req.Dsp.size());
  // A DSP's response event waits for the next DSP's request event and goes out with it in one
  // round trip; both are acknowledged before that DSP is asked. The post to that DSP is made
  // ready (compressed, for a gzip DSP) while Redis stores them. The first push takes along the
  // wins this thread's earlier auctions left.
  mongoClient::EventBatch events;
  const AuctionClock clock(limits.auction_max_ms);
  for (size_t asked = 0; asked < req.Dsp.size(); ++asked) {
    if (clock.LeftMs() <= 0) {
      logger::Log.Println("Error : auction ran out of its", limits.auction_max_ms,
                          "ms:", req.Dsp.size() - asked, "DSPs not asked");
      break;
    }
    const customapi::Dsp& dsp = req.Dsp[asked];
    std::string jsonReq = requests.EncodeFor(dsp, req.TMax);
    events.AddRequest(req.ID, jsonReq, dsp.ID, dsp.Ver);
    curl::PreparedBid bid;
    LogUnsaved(events.Push(carried, [&] {
      bid = curl::PrepareBid(jsonReq, dsp.Ping_url, dsp.Ver, req.TMax, dsp.Gzip);
    }));
    // A DSP whose request is recorded is asked, if only for the last millisecond.
    bid.request.timeout_ms = std::min(bid.request.timeout_ms, std::max<int64_t>(1, clock.LeftMs()));
    logger::Stdout.Println("Req", jsonReq);
    std::string body = curl::PostBid(bid);
    if (body.empty()) {
      continue;
    }
    AnswerRead read = ReadAnswer(dsp, body, charge, limits);
    body = std::string();  // read: the bytes are not needed any more
    events.AddResponse(read.ResponseId(), req.ID, jsonReq, dsp.ID, dsp.Ver);
    if (read.place) {
      answered.push_back(
          Answered{asked, std::move(*read.place), win_records.Keep(std::move(jsonReq))});
    }
  }
  LogUnsaved(events.Push(carried));

  // The winners and loss notices copy texts of their answers: charged as they are made.
  const HoldBytes hold = [&charge](uint64_t bytes) { return charge.Take(bytes); };
  Selection selection = GetHighestBid(
      answered.size(), [&](size_t i) -> const bidderResponse& { return answered[i].response; },
      OfferedImpressions(req), hold);
  std::vector<WinEvent> wins;
  for (auto it = selection.winners.begin(); it != selection.winners.end();) {
    const size_t place = selection.winner_place.at(it->first);
    if (RewriteWinner(it->second, WinnerContext{zoneid, place, redisclient, wins, hold})) {
      ++it;
    } else {
      it = selection.winners.erase(it);
    }
  }
  if (!wins.empty()) {
    mongoClient::SaveWinsLater(
        win_records.Store(
            answered, wins,
            [&](size_t entry) { return requests.EncodeAsSentTo(req.Dsp, entry, req.TMax); },
            [](mongoClient::EventBatch& batch) { mongoClient::MongoSaveWins(batch); }),
        carried);
  }
  AnswerMap output{std::move(selection.winners)};
  if (!selection.lnotices.empty()) {
    curl::SendLNotices(selection.lnotices);
  }
  return output;
}

}  // namespace ad
