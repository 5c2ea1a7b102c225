#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/body_budget.h"
#include "platform/http/framing.h"
#include "platform/http/request.h"
#include "platform/http/request_head.h"

namespace http {

// One request read from a connection's bytes as they arrive: its head followed by HeadFraming to
// its end, then read whole (request_head.h); its body by Content-Length, or followed by
// ChunkedFraming, which hands it the chunk data. Every byte is judged once, by the one part of
// the request it belongs to, so the verdict does not depend on how the bytes were split into
// reads. The body's memory is taken from the budget before it is held: a body of known length
// whole at the head (so that a client waiting for 100 Continue is told 503 instead), a chunked
// one as its chunks come.
class RequestReader : private ChunkSink {
 public:
  enum class Progress {
    kMore,     // every byte given is taken or followed: more are needed
    kHead,     // the head is in and its framing sound: the body follows (Read again)
    kDone,     // the request is complete; the bytes left are the next request's
    kRefused,  // to be answered with status()
  };

  // `budget` may be null: no budget.
  RequestReader(std::uint64_t body_limit, std::uint32_t header_limit, BodyBudget* budget);

  // Reads what it can of `bytes`, the connection's bytes not taken yet, and removes from their
  // front what it took. A head is taken only once it is whole: until then its bytes stay in
  // `bytes`, which the next call must begin with again (the reader keeps its place in them).
  Progress Read(std::string_view& bytes);

  bool done() const { return part_ == Part::kDone; }
  int status() const { return status_; }
  // What the head says; once Read returned kHead.
  bool keep_alive() const { return facts_.keep_alive; }
  bool expects_continue() const { return facts_.expect_continue; }
  unsigned version() const { return static_cast<unsigned>(request_.version); }

  // The request once done, and what its body holds of the budget until the handler is done with
  // it; each taken once.
  Request TakeRequest() { return std::move(request_); }
  BodyReservation TakeReservation() { return std::move(reservation_); }

 private:
  enum class Part { kHead, kLengthBody, kChunkedBody, kDone, kRefused };

  Progress ReadHeadPart(std::string_view& bytes);
  Progress ReadLengthBody(std::string_view& bytes);
  Progress ReadChunkedBody(std::string_view& bytes);
  // Holds `total` body bytes of the budget; false when it has no room for them.
  bool HoldBody(std::uint64_t total);
  Progress Refuse(int status);
  bool Data(std::string_view piece) override;
  void Trailers(std::string_view piece) override;

  std::uint64_t body_limit_;
  std::uint32_t header_limit_;
  Part part_ = Part::kHead;
  int status_ = 0;
  HeadFraming head_framing_;
  // Head bytes at the front of the connection's bytes that head_framing_ passed.
  std::size_t followed_ = 0;
  HeadFacts facts_;
  std::optional<ChunkedFraming> chunk_framing_;
  std::string trailers_;
  // The budget had no room for the chunk data that came.
  bool over_budget_ = false;
  std::uint64_t body_left_ = 0;
  Request request_;
  BodyReservation reservation_;
};

}  // namespace http
