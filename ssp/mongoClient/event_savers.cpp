#include "ssp/mongoClient/event_savers.h"

#include "platform/json/json.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_records.h"
#include "ssp/mongoClient/recovery.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/redis_client.h"

namespace mongoClient {

namespace {

constexpr int64_t kPushLength = 500;  // handed to RPush, which does not use it

std::string CurrentList(std::string_view name) {
  return std::string(name) + FiveMinuteSuffix(LocalTime(Now()));
}

// The request and response events of one DSP carry the same bid request, decoded on the same
// thread one after the other: decode it once.
json::Canonical DecodeData(std::string_view bytes) {
  thread_local std::string last_bytes;
  thread_local json::Canonical last;
  if (bytes != last_bytes || last_bytes.empty()) {
    last = json::Canonical::FromJson(bytes);
    last_bytes.assign(bytes);
  }
  return last;
}

std::string DateTimeNow() { return DateTimeText(LocalTime(Now())); }

template <class Record>
std::optional<redisClient::Error> Push(const std::string& list, const Record& rec) {
  return redisClient::Shared().RPush(list, rec, kPushLength);
}

}  // namespace

void Init() { redisClient::Initialize(); }

bool MongoSaveRequest(const std::string& reqId, std::string_view jsonReq, int64_t dsp_id,
                      const std::string& ver) {
  return RecoverOr(false, [&] {
    const std::string list = CurrentList("mongo_request");
    SerializeRequestData rec;
    rec.RequestId = reqId;
    rec.Data = DecodeData(jsonReq);
    rec.BidderID = dsp_id;
    rec.Version = ver;
    rec.Datetime = DateTimeNow();  // a second reading: may already fall in the next bucket
    return !Push(list, rec).has_value();
  });
}

bool MongoSaveResponse(const std::string& responseId, const std::string& reqId,
                       std::string_view jsonRes, int64_t dsp_id, const std::string& ver) {
  return RecoverOr(false, [&] {
    const std::string list = CurrentList("mongo_response");
    SerializeResponseData rec;
    rec.ResponseId = responseId;
    rec.Data = DecodeData(jsonRes);
    rec.RequestID = reqId;
    rec.BidderID = dsp_id;
    rec.Version = ver;
    rec.Datetime = DateTimeNow();
    return !Push(list, rec).has_value();
  });
}

bool MongoSaveWin(const std::string& responseId, std::string_view jsonRes, int64_t dsp_id,
                  double price) {
  return RecoverOr(false, [&] {
    const std::string list = CurrentList("mongo_win");
    SerializeWinData rec;
    rec.ResponseId = responseId;
    rec.Data = DecodeData(jsonRes);
    rec.Impression = 1;
    rec.Win_notice = 1;
    rec.Price = price;
    rec.BidderID = dsp_id;
    rec.Datetime = DateTimeNow();
    if (auto err = Push(list, rec)) {
      logger::Log.Println("Error : Win not inserted in Mongodb", err->message);
      return false;
    }
    return true;
  });
}

void MongoSaveWinAction(const std::string& responseId) {
  Recover([&] {
    const std::string list = CurrentList("mongo_win");
    SerializeWinData rec;
    (void)redisClient::Shared().GetKey(responseId, rec);  // nothing stored there is the usual case
    if (rec.Impression != 1) {
      return;
    }
    if (auto err = Push(list, rec)) {
      logger::Log.Println("Error : Win not inserted in Mongodb", err->message);
    }
  });
}

}  // namespace mongoClient
