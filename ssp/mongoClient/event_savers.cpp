#include "ssp/mongoClient/event_savers.h"

#include <array>
#include <ctime>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/executor/after_answer.h"
#include "platform/executor/executor.h"
#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_records.h"
#include "ssp/mongoClient/recovery.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/redis_client.h"

namespace mongoClient {

namespace {

constexpr int64_t kPushLength = 500;  // handed to RPush, which does not use it

// Where and when an event is recorded, from one reading of the clock: a second reading could
// fall in the next bucket, and the event would carry a date-time of a period its list is not of.
struct Recorded {
  std::string list;      // the list of `name` of the reading's five-minute bucket
  std::string datetime;  // the reading's date-time text
};

Recorded RecordedNow(std::string_view name) {
  const std::tm local = LocalTime(Now());
  return {std::string(name) + FiveMinuteSuffix(local), DateTimeText(local)};
}

// The request and response events of one DSP carry the same bid request, and the win record of
// its winner carries it once more from a background thread: the canonical text of recent bid
// requests is kept, shared by every thread, rather than parsed again for each event. What it
// keeps outlives the requests and is charged to none, so only bid requests up to a setting's
// size are kept: the cache holds at most two copies of that size per slot.
class DataCache {
 public:
  json::Canonical Get(std::string_view bytes) {
    if (bytes.size() > static_cast<uint64_t>(settings::Get().event_data_cache_entry_bytes)) {
      return json::Canonical::FromJson(bytes);
    }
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

// The event's JSON as it is stored; none when the record has no JSON form.
template <class Record>
std::optional<std::string> Encode(const Record& rec) {
  json::Encoded encoded = json::Marshal(rec);
  if (encoded.error) {
    return std::nullopt;
  }
  return std::move(encoded.text);
}

template <class Record>
std::optional<redisClient::Error> Push(const std::string& list, const Record& rec) {
  return redisClient::Shared().RPush(list, rec, kPushLength);
}

}  // namespace

void Init() { redisClient::Initialize(); }

void EventBatch::AddRequest(const std::string& reqId, std::string_view jsonReq, int64_t dsp_id,
                            const std::string& ver) {
  Pending& p = pending_.emplace_back(Pending{Kind::Request, {}, std::nullopt});
  Recover([&] {
    Recorded at = RecordedNow(kRequestList);
    p.list = std::move(at.list);
    SerializeRequestData rec;
    rec.RequestId = reqId;
    rec.Data = DecodeData(jsonReq);
    rec.BidderID = dsp_id;
    rec.Version = ver;
    rec.Datetime = std::move(at.datetime);
    p.json = Encode(rec);
  });
}

void EventBatch::AddResponse(const std::string& responseId, const std::string& reqId,
                             std::string_view jsonRes, int64_t dsp_id, const std::string& ver) {
  Pending& p = pending_.emplace_back(Pending{Kind::Response, {}, std::nullopt});
  Recover([&] {
    Recorded at = RecordedNow(kResponseList);
    p.list = std::move(at.list);
    SerializeResponseData rec;
    rec.ResponseId = responseId;
    rec.Data = DecodeData(jsonRes);
    rec.RequestID = reqId;
    rec.BidderID = dsp_id;
    rec.Version = ver;
    rec.Datetime = std::move(at.datetime);
    p.json = Encode(rec);
  });
}

void EventBatch::AddWin(const std::string& responseId, std::string_view jsonRes, int64_t dsp_id,
                        double price) {
  Pending& p = pending_.emplace_back(Pending{Kind::Win, {}, std::nullopt});
  Recover([&] {
    Recorded at = RecordedNow(kWinList);
    p.list = std::move(at.list);
    SerializeWinData rec;
    rec.ResponseId = responseId;
    rec.Data = DecodeData(jsonRes);
    rec.Impression = 1;
    rec.Win_notice = 1;
    rec.Price = price;
    rec.BidderID = dsp_id;
    rec.Datetime = std::move(at.datetime);
    p.json = Encode(rec);
  });
}

namespace {

void LogUnsavedWins(const std::vector<EventBatch::Ack>& acks) {
  for (const EventBatch::Ack& ack : acks) {
    if (!ack.inserted && !ack.error.empty()) {
      logger::Log.Println("Error : Win not inserted in Mongodb", ack.error);
    }
  }
}

}  // namespace

void SaveWinsLater(EventBatch wins, CarriedWins& carried) {
  if (wins.Empty()) {
    return;
  }
  if (!executor::AfterAnswer::Open()) {
    executor::Background().Post([wins = std::move(wins)]() mutable { MongoSaveWins(wins); });
    return;
  }
  if (carried.Empty()) {
    // Pushed here unless a later auction of this thread took them along first.
    executor::AfterAnswer::Post([&carried] {
      EventBatch left;
      std::swap(left.pending_, carried.wins_.pending_);
      if (!left.Empty()) {
        MongoSaveWins(left);
      }
    });
  }
  for (EventBatch::Pending& p : wins.pending_) {
    carried.wins_.pending_.push_back(std::move(p));
  }
}

std::vector<EventBatch::Ack> EventBatch::Push(const std::function<void()>& meanwhile) {
  return PushPending(meanwhile);
}

std::vector<EventBatch::Ack> EventBatch::Push(CarriedWins& carried,
                                              const std::function<void()>& meanwhile) {
  std::vector<Pending>& wins = carried.wins_.pending_;
  const size_t count = wins.size();
  if (count == 0) {
    return PushPending(meanwhile);
  }
  std::swap(pending_, wins);
  for (Pending& p : wins) {
    pending_.push_back(std::move(p));
  }
  wins.clear();
  std::vector<Ack> acks = PushPending(meanwhile);
  const auto carried_end = acks.begin() + static_cast<std::ptrdiff_t>(count);
  LogUnsavedWins({acks.begin(), carried_end});
  acks.erase(acks.begin(), carried_end);
  return acks;
}

std::vector<EventBatch::Ack> EventBatch::PushPending(const std::function<void()>& meanwhile) {
  // The pool runs the work once whatever Redis does; this guard covers the pushes that never
  // reach it: none left to push, or a fault caught by Recover before the pool ran the work.
  bool waited = !meanwhile;
  const redisClient::WhileWaiting once = [&] {
    if (!waited) {
      waited = true;
      meanwhile();
    }
  };
  std::vector<Ack> acks;
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<size_t> ack_of_entry;
  for (Pending& p : pending_) {
    if (p.json) {
      ack_of_entry.push_back(acks.size());
      entries.emplace_back(std::move(p.list), std::move(*p.json));
    }
    acks.push_back(Ack{p.kind, false, {}});
  }
  pending_.clear();
  if (!entries.empty()) {
    Recover([&] {
      const auto outcomes = redisClient::Shared().LPushAll(entries, once);
      for (size_t e = 0; e < outcomes.size() && e < ack_of_entry.size(); ++e) {
        Ack& ack = acks[ack_of_entry[e]];
        ack.inserted = !outcomes[e].has_value();
        ack.error = ack.inserted ? std::string() : outcomes[e]->message;
      }
    });
  }
  once();
  return acks;
}

bool MongoSaveRequest(const std::string& reqId, std::string_view jsonReq, int64_t dsp_id,
                      const std::string& ver) {
  EventBatch batch;
  batch.AddRequest(reqId, jsonReq, dsp_id, ver);
  return batch.Push().front().inserted;
}

bool MongoSaveResponse(const std::string& responseId, const std::string& reqId,
                       std::string_view jsonRes, int64_t dsp_id, const std::string& ver) {
  EventBatch batch;
  batch.AddResponse(responseId, reqId, jsonRes, dsp_id, ver);
  return batch.Push().front().inserted;
}

bool MongoSaveWin(const std::string& responseId, std::string_view jsonRes, int64_t dsp_id,
                  double price) {
  EventBatch batch;
  batch.AddWin(responseId, jsonRes, dsp_id, price);
  return MongoSaveWins(batch);
}

bool MongoSaveWins(EventBatch& wins) {
  const std::vector<EventBatch::Ack> acks = wins.Push();
  LogUnsavedWins(acks);
  bool all = true;
  for (const EventBatch::Ack& ack : acks) {
    all = all && ack.inserted;
  }
  return all;
}

void MongoSaveWinAction(const std::string& responseId) {
  Recover([&] {
    const std::string list = RecordedNow(kWinList).list;  // the record keeps its own date-time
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
