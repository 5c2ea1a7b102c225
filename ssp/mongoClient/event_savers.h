#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The event savers: each builds one event record and pushes its JSON onto the head of the Redis
// event list of the current five-minute bucket ("mongo_request", "mongo_response", "mongo_win"
// followed by the five-minute suffix), through the shared redisClient::RedisClient. One reading
// of the clock names the list and stamps the record's "datetime", so both are of one period.

namespace mongoClient {

// The event store's start-up step: fills the shared Redis client (first of the two Initialize
// calls of start-up). Call once, before any saver runs.
void Init();

// Records one bid request sent to DSP `dsp_id`. True only when the event is in Redis; false
// after a failed push or a caught fault (already logged), so the auction can go on.
bool MongoSaveRequest(const std::string& reqId, std::string_view jsonReq, int64_t dsp_id,
                      const std::string& ver);

// Records one non-empty DSP answer; `jsonRes` is the bid request that was sent. As above.
bool MongoSaveResponse(const std::string& responseId, const std::string& reqId,
                       std::string_view jsonRes, int64_t dsp_id, const std::string& ver);

// Events of one auction pushed in as few round trips as the auction allows: the response event
// of one DSP goes out together with the request event of the next, and both are acknowledged
// before that DSP is asked; the win records go out together. Each event is built when it is
// added, exactly as its saver builds it: the clock is read once, and that reading names its list
// and gives its "datetime".
class CarriedWins;

class EventBatch {
 public:
  enum class Kind { Request, Response, Win };
  struct Ack {
    Kind kind;
    bool inserted;      // false after a failed push or a caught fault (already logged)
    std::string error;  // why the push failed; empty otherwise
  };

  void AddRequest(const std::string& reqId, std::string_view jsonReq, int64_t dsp_id,
                  const std::string& ver);
  void AddResponse(const std::string& responseId, const std::string& reqId,
                   std::string_view jsonRes, int64_t dsp_id, const std::string& ver);
  void AddWin(const std::string& responseId, std::string_view jsonRes, int64_t dsp_id,
              double price);

  // Pushes the events added since the last call, in order, in one round trip, and waits for
  // Redis: one acknowledgement per event, in order. `meanwhile` runs exactly once, while the
  // events are on their way to Redis when they could be sent; it must not throw.
  std::vector<Ack> Push(const std::function<void()>& meanwhile = {});
  // The same, with the win records that `carried` holds going out first in the same round trip
  // (their failures logged as MongoSaveWins logs them); only this batch's events are acknowledged.
  std::vector<Ack> Push(CarriedWins& carried, const std::function<void()>& meanwhile = {});

  bool Empty() const { return pending_.empty(); }
  size_t Size() const { return pending_.size(); }

 private:
  struct Pending {
    Kind kind;
    std::string list;
    std::optional<std::string> json;  // none: building the event failed
  };
  std::vector<Ack> PushPending(const std::function<void()>& meanwhile = {});

  std::vector<Pending> pending_;

  friend void SaveWinsLater(EventBatch wins, CarriedWins& carried);
};

// Win records of answered auctions that wait to ride along with the first push of their serving
// thread's next auction (SaveWinsLater), so that storing them costs no round trip of its own.
// The code serving requests holds one per thread and passes it to each auction it runs there; it
// must outlive the executor::AfterAnswer scopes of that thread.
class CarriedWins {
 public:
  CarriedWins() = default;
  CarriedWins(const CarriedWins&) = delete;
  CarriedWins& operator=(const CarriedWins&) = delete;

  bool Empty() const { return wins_.Empty(); }

 private:
  friend class EventBatch;
  friend void SaveWinsLater(EventBatch wins, CarriedWins& carried);
  EventBatch wins_;
};

// Records one win (impression and win_notice 1). Meant to run off the auction's path, e.g. on
// executor::Background(); a failure is logged here. The result is for callers who wait.
bool MongoSaveWin(const std::string& responseId, std::string_view jsonRes, int64_t dsp_id,
                  double price);

// Pushes a batch of win records (AddWin) in one round trip, logging each one that did not reach
// Redis as MongoSaveWin does; true when all did.
bool MongoSaveWins(EventBatch& wins);

// Hands an auction's win records (AddWin) over to be stored off its path, failures logged as
// MongoSaveWins does. On a thread serving requests (an executor::AfterAnswer scope is open) they
// join `carried`, the thread's own, and ride along with the next push given it, the first push of
// the thread's next auction, or go out on their own once the thread has no request left to serve;
// elsewhere on the background executor.
void SaveWinsLater(EventBatch wins, CarriedWins& carried);

// Billing relay: re-queues the win record stored under key `responseId` onto the current win
// list when its impression is 1; does nothing otherwise (a missing key included).
void MongoSaveWinAction(const std::string& responseId);

}  // namespace mongoClient
