#include "platform/http/request_reader.h"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <string_view>
#include <vector>

namespace http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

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

// The status a parse failure calls for; 0 for the end of the stream within a request, which is
// not answered.
int FailureStatus(const beast::error_code& error) {
  if (error == BodyBudgetFull()) {
    return 503;
  }
  if (error == bhttp::error::end_of_stream || error == bhttp::error::partial_message ||
      error.category() != bhttp::make_error_code(bhttp::error::bad_method).category()) {
    return 0;
  }
  if (error == bhttp::error::header_limit) {
    return 431;
  }
  if (error == bhttp::error::body_limit) {
    return 413;
  }
  return 400;
}

std::vector<std::string_view> Values(const RequestReader::Parser::value_type& header,
                                     bhttp::field field) {
  std::vector<std::string_view> values;
  for (auto [at, end] = header.equal_range(field); at != end; ++at) {
    values.emplace_back(at->value().data(), at->value().size());
  }
  return values;
}

}  // namespace

RequestReader::RequestReader(std::uint64_t body_limit, std::uint32_t header_limit,
                             BodyBudget* budget)
    : body_limit_(body_limit), header_limit_(header_limit) {
  parser_.header_limit(header_limit);
  parser_.body_limit(body_limit);
  parser_.get().body().reservation = BodyReservation(budget);
}

RequestReader::Progress RequestReader::Refuse(int status) {
  status_ = status;
  return Progress::kRefused;
}

int RequestReader::Follow(beast::flat_buffer& buffer) {
  if (framing_status_ != 0) {
    return framing_status_;
  }
  const auto* bytes = static_cast<const char*>(buffer.data().data());
  std::string_view fresh(bytes + followed_, buffer.size() - followed_);
  const std::size_t before = fresh.size();
  FramingVerdict verdict = FramingVerdict::kMore;
  if (!head_checked_) {
    verdict = head_framing_.Follow(fresh);
    head_in_ = verdict == FramingVerdict::kDone;
  } else if (chunk_framing_) {
    verdict = chunk_framing_->Follow(fresh);
  } else {
    fresh = {};  // a body of known length: the parser takes its bytes and no more
  }
  followed_ += before - fresh.size();
  framing_status_ = VerdictStatus(verdict);
  return framing_status_;
}

RequestReader::Progress RequestReader::Read(beast::flat_buffer& buffer) {
  while (!parser_.is_done()) {
    const int refused = Follow(buffer);
    // The parser gets a head in one piece, and at most the head limit of it: what it makes of a
    // part of one, or of bytes past the limit, depends on where the reads split them.
    if (!head_checked_ && refused == 0 && !head_in_ && followed_ < header_limit_) {
      return Progress::kMore;
    }
    const std::size_t handed =
        head_checked_ ? followed_ : std::min<std::size_t>(followed_, header_limit_);
    beast::error_code error;
    const std::size_t used =
        parser_.put(boost::asio::const_buffer(buffer.data().data(), handed), error);
    buffer.consume(used);
    followed_ -= used;
    if (error && error != bhttp::error::need_more) {
      return Refuse(FailureStatus(error));
    }
    if (!head_checked_ && parser_.is_header_done()) {
      return CheckHead();
    }
    if (parser_.is_done()) {
      return Progress::kDone;
    }
    if (error == bhttp::error::need_more || used == 0) {
      // The parser took all it was handed; what is left was refused, or is still to come.
      if (refused != 0) {
        return Refuse(refused);
      }
      // The framing saw the head end where the parser did not: never waited on.
      return head_in_ && !head_checked_ ? Refuse(400) : Progress::kMore;
    }
  }
  return Progress::kDone;
}

RequestReader::Progress RequestReader::CheckHead() {
  head_checked_ = true;
  const auto& header = parser_.get();
  RequestHead head;
  head.transfer_codings = Values(header, bhttp::field::transfer_encoding);
  head.has_content_length = header.count(bhttp::field::content_length) > 0;
  head.hosts = Values(header, bhttp::field::host);
  head.version = header.version();
  if (const int status = FramingStatus(head)) {
    return Refuse(status);
  }
  if (parser_.chunked()) {
    chunk_framing_.emplace(header_limit_, body_limit_);
  }
  return Progress::kHead;
}

RequestReader::Progress RequestReader::ReadEnd() {
  beast::error_code error;
  parser_.put_eof(error);
  if (error) {
    return Refuse(FailureStatus(error));
  }
  return Progress::kDone;
}

}  // namespace http
