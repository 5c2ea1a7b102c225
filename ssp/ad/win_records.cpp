#include "ssp/ad/win_records.h"

#include <utility>

namespace ad {

namespace {

// What a kept request holds: its block, which the encoder's growth leaves up to twice its size.
std::uint64_t HeldBytes(const std::string& sent) { return sent.capacity(); }

}  // namespace

bool WinRecords::Fits(std::uint64_t bytes) {
  if (bytes > bound_) {
    return false;
  }
  if (bytes <= charged_) {
    return true;
  }
  if (!charge_.Take(bytes - charged_)) {
    return false;
  }
  charged_ = bytes;
  return true;
}

std::optional<std::string> WinRecords::Keep(std::string sent) {
  if (!Fits(kept_bytes_ + HeldBytes(sent))) {
    return std::nullopt;
  }
  kept_bytes_ += HeldBytes(sent);
  return sent;
}

mongoClient::EventBatch WinRecords::Store(std::vector<Answered>& answered,
                                          const std::vector<WinEvent>& wins,
                                          const EncodeAgain& encode_again,
                                          const StoreNow& store_now) {
  std::vector<bool> won(answered.size());
  for (const WinEvent& w : wins) {
    won[w.answer] = true;
  }
  for (size_t i = 0; i < answered.size(); ++i) {
    if (!won[i] && answered[i].sent) {
      kept_bytes_ -= HeldBytes(*answered[i].sent);
      answered[i].sent.reset();
    }
  }
  // A record on its own is the request being sent and its event, which the door charged.
  mongoClient::EventBatch batch;
  std::uint64_t batch_bytes = 0;
  std::optional<size_t> encoded_answer;
  std::string encoded;  // the request of the answer `encoded_answer`, encoded again
  for (const WinEvent& w : wins) {
    const Answered& a = answered[w.answer];
    if (!a.sent && encoded_answer != w.answer) {
      encoded = encode_again(a.entry);
      encoded_answer = w.answer;
    }
    const std::string& sent = a.sent ? *a.sent : encoded;
    if (batch_bytes > 0 && !Fits(kept_bytes_ + batch_bytes + sent.size())) {
      store_now(batch);
      batch = mongoClient::EventBatch();
      batch_bytes = 0;
    }
    batch.AddWin(w.responseId, sent, w.dsp, w.price);
    batch_bytes += sent.size();
  }
  return batch;
}

}  // namespace ad
