#include "ssp/mongoClient/event_savers.h"

#include <array>
#include <functional>
#include <mutex>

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

// The request and response events of one DSP carry the same bid request, and the win record of
// its winner carries it once more from a background thread: the canonical text of recent bid
// requests is kept, shared by every thread, rather than parsed again for each event.
class DataCache {
 public:
  json::Canonical Get(std::string_view bytes) {
    Slot& slot = slots_[std::hash<std::string_view>{}(bytes) % kSlots];
    {
      std::lock_guard lock(slot.mu);
      if (slot.filled && slot.bytes == bytes) {
        return slot.data;
      }
    }
    json::Canonical fresh = json::Canonical::FromJson(bytes);
    std::lock_guard lock(slot.mu);
    slot.bytes.assign(bytes);
    slot.data = fresh;
    slot.filled = true;
    return fresh;
  }

 private:
  static constexpr size_t kSlots = 512;  // the bid requests of about 170 auctions in flight
  struct Slot {
    std::mutex mu;
    bool filled = false;
    std::string bytes;
    json::Canonical data;
  };
  std::array<Slot, kSlots> slots_;
};

json::Canonical DecodeData(std::string_view bytes) {
  static DataCache* const cache = new DataCache();  // savers may run while the process exits
  return cache->Get(bytes);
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
