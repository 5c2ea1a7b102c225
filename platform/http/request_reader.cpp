/*
 * Reads one request in steps chosen by part_. First comes the head, followed by HeadFraming and
 * then parsed. Then comes a body, either counted down by Content-Length or followed by
 * ChunkedFraming, which hands data and trailers back through this reader's ChunkSink methods. Body
 * bytes grow reservation_ before they are kept. A refusal stores status_, and every later Read
 * returns kRefused.
 */
#include "platform/http/request_reader.h"

#include <algorithm>
#include <utility>

namespace http {
namespace {

int VerdictStatus(FramingVerdict verdict) {
  switch (verdict) {
    case FramingVerdict::kMore:
    case FramingVerdict::kDone:
      return 0;
    case FramingVerdict::kMalformed:
      return 400;
    case FramingVerdict::kTooLarge:
      return 413;
    case FramingVerdict::kFieldsTooLarge:
      return 431;
  }
  return 400;
}

}  // namespace

RequestReader::RequestReader(std::uint64_t body_limit, std::uint32_t header_limit,
                             BodyBudget* budget)
    : body_limit_(body_limit),
      header_limit_(header_limit),
      head_framing_(header_limit),
      reservation_(budget) {}

RequestReader::Progress RequestReader::Read(std::string_view& bytes) {
  switch (part_) {
    case Part::kHead:
      return ReadHeadPart(bytes);
    case Part::kLengthBody:
      return ReadLengthBody(bytes);
    case Part::kChunkedBody:
      return ReadChunkedBody(bytes);
    case Part::kDone:
      return Progress::kDone;
    case Part::kRefused:
      return Progress::kRefused;
  }
  return Progress::kRefused;
}

RequestReader::Progress RequestReader::ReadHeadPart(std::string_view& bytes) {
  // Skips what earlier calls already followed; the caller passes the same unconsumed bytes again,
  // grown by new reads, and min keeps a shorter view from running past its end.
  std::string_view fresh = bytes.substr(std::min(followed_, bytes.size()));
  const std::size_t before = fresh.size();
  const FramingVerdict verdict = head_framing_.Follow(fresh);
  followed_ += before - fresh.size();
  if (verdict == FramingVerdict::kMore) {
    return Progress::kMore;
  }
  if (verdict != FramingVerdict::kDone) {
    return Refuse(VerdictStatus(verdict));
  }
  // The head view starts after any empty lines before it: with one leading CRLF it begins at
  // offset 2.
  const std::string_view head =
      bytes.substr(head_framing_.empty_line_bytes(), head_framing_.head_bytes());
  if (const int status = ReadHead(head, request_, facts_)) {
    return Refuse(status);
  }
  const std::optional<std::uint64_t> length = facts_.content_length;
  // Checked before FramingStatus, so a too-large Content-Length beside Transfer-Encoding gets 413,
  // not 400.
  if (length && *length > body_limit_) {
    return Refuse(413);
  }
  if (const int status = FramingStatus(facts_.framing)) {
    return Refuse(status);
  }
  auto target = ParseTarget(request_.target);
  if (!target) {
    return Refuse(400);
  }
  request_.path = std::move(target->path);
  request_.raw_path = std::move(target->raw_path);
  request_.raw_query = std::move(target->raw_query);
  request_.query = ParseQuery(request_.raw_query);
  // FramingStatus has passed, so any Transfer-Encoding here is exactly chunked.
  const bool chunked = !facts_.framing.transfer_codings.empty();
  // Its views end with the bytes they view, taken here.
  facts_.framing = RequestHead{};
  // The head is consumed only now; whatever follows it in bytes begins the body.
  bytes.remove_prefix(followed_);
  if (chunked) {
    chunk_framing_.emplace(header_limit_, body_limit_);
    part_ = Part::kChunkedBody;
  } else if (length && *length > 0) {
    // A body of known length grows the reservation to its full size before any of it is read; 503
    // when the reservation or the string cannot hold it.
    if (*length > request_.body.max_size() || !HoldBody(*length)) {
      return Refuse(503);
    }
    request_.body.reserve(static_cast<std::size_t>(*length));
    body_left_ = *length;
    part_ = Part::kLengthBody;
  } else {
    // With no body, kHead is still returned, and the next Read returns kDone.
    part_ = Part::kDone;
  }
  return Progress::kHead;
}

RequestReader::Progress RequestReader::ReadLengthBody(std::string_view& bytes) {
  // At most body_left_ is taken, so the bytes of a following request stay in bytes.
  const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, bytes.size()));
  request_.body.append(bytes.data(), piece);
  bytes.remove_prefix(piece);
  body_left_ -= piece;
  if (body_left_ > 0) {
    return Progress::kMore;
  }
  part_ = Part::kDone;
  return Progress::kDone;
}

RequestReader::Progress RequestReader::ReadChunkedBody(std::string_view& bytes) {
  const FramingVerdict verdict = chunk_framing_->Follow(bytes, this);
  // Checked before the verdict, because a refused piece leaves the verdict at kMore.
  if (over_budget_) {
    return Refuse(503);
  }
  if (verdict == FramingVerdict::kMore) {
    return Progress::kMore;
  }
  if (verdict != FramingVerdict::kDone) {
    return Refuse(VerdictStatus(verdict));
  }
  if (const int status = ReadTrailers(trailers_, request_)) {
    return Refuse(status);
  }
  trailers_ = std::string();
  part_ = Part::kDone;
  return Progress::kDone;
}

// A chunked body is charged for the bytes it holds, as one of known length is: the string's
// spare capacity (less than what it holds) is within what the handling multiple charges.
bool RequestReader::Data(std::string_view piece) {
  std::string& body = request_.body;
  // The size test comes before adding, so body.size() + piece.size() cannot overflow; the
  // reservation then grows to the new total.
  if (piece.size() > body.max_size() - body.size() || !HoldBody(body.size() + piece.size())) {
    over_budget_ = true;
    return false;
  }
  body.append(piece);
  return true;
}

void RequestReader::Trailers(std::string_view piece) { trailers_.append(piece); }

bool RequestReader::HoldBody(std::uint64_t total) { return reservation_.GrowTo(total); }

RequestReader::Progress RequestReader::Refuse(int status) {
  part_ = Part::kRefused;
  status_ = status;
  return Progress::kRefused;
}

}  // namespace http
