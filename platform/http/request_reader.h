#pragma once

// Beast is slow to compile: only the server's own translation units and the framing's fuzz
// target include this header.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstdint>
#include <optional>

#include "platform/http/body_budget.h"
#include "platform/http/budgeted_body.h"
#include "platform/http/framing.h"

namespace http {

// One request read from a connection's bytes as they arrive. The project's own framing follows
// them first (the head's lines, then a chunked body's lines) and Beast's parser is handed only
// the bytes it passed, a head once whole: so the parser never waits on a line the framing
// refused, nor meets a field it cannot store. The verdict does not depend on how the bytes were
// split into reads.
class RequestReader {
 public:
  using Parser = boost::beast::http::request_parser<BudgetedBody>;
  enum class Progress {
    kMore,     // every byte read is taken: more are needed
    kHead,     // the head is in and its framing sound: the body follows (Read again)
    kDone,     // the request is complete; the bytes left in the buffer are the next request's
    kRefused,  // answered with status(), or closed unanswered when that is 0
  };

  // `budget` may be null: no budget.
  RequestReader(std::uint64_t body_limit, std::uint32_t header_limit, BodyBudget* budget);

  // Reads what it can of `buffer`, consuming the bytes the parser took.
  Progress Read(boost::beast::flat_buffer& buffer);
  // The end of the stream: kDone when it ends a request, else kRefused.
  Progress ReadEnd();
  // Refuses the request with `status` (the budget has no room for it, say).
  Progress Refuse(int status);

  bool done() const { return parser_.is_done(); }
  int status() const { return status_; }
  bool got_some() const { return parser_.got_some(); }
  Parser& parser() { return parser_; }

 private:
  // Follows the buffer's fresh bytes with the framing of the part being read; the framing's
  // status when it refused them, else 0.
  int Follow(boost::beast::flat_buffer& buffer);
  // The head's framing, once it is in.
  Progress CheckHead();

  std::uint64_t body_limit_;
  std::uint32_t header_limit_;
  Parser parser_;
  HeadFraming head_framing_;
  std::optional<ChunkedFraming> chunk_framing_;
  // The head framing saw the head's end; the parser then checked it.
  bool head_in_ = false;
  bool head_checked_ = false;
  // Bytes at the buffer's front that the framing passed.
  std::size_t followed_ = 0;
  int framing_status_ = 0;
  int status_ = 0;
};

}  // namespace http
