#pragma once

// A Beast body read into a string whose memory is taken from a BodyBudget before it is
// allocated. Only connection.h includes it (Beast is slow to compile).
#include <utility>

#include <algorithm>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string>

#include "platform/http/body_budget.h"

namespace http {

// What a body reader reports when the budget has no room for the body.
inline boost::beast::error_code BodyBudgetFull() {
  return boost::system::errc::make_error_code(boost::system::errc::no_buffer_space);
}

struct BudgetedBody {
  struct value_type {
    // Declared first, so destroyed last: the budget is given back once the text is freed.
    BodyReservation reservation;
    std::string text;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    // A body of known length is taken from the budget whole, before any of it is read.
    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& error) {
      error = {};
      if (length && *length > 0) {
        if (*length > body_.text.max_size() || !body_.reservation.GrowTo(*length)) {
          error = BodyBudgetFull();
          return;
        }
        body_.text.reserve(static_cast<std::size_t>(*length));
      }
    }

    // A chunked body is charged for the bytes it holds, as one of known length is: the string's
    // spare capacity (less than what it holds) is within what the multiple charges.
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& error) {
      error = {};
      std::string& text = body_.text;
      const std::size_t extra = boost::beast::buffer_bytes(buffers);
      const std::size_t size = text.size();
      if (extra > text.max_size() - size || !body_.reservation.GrowTo(size + extra)) {
        error = BodyBudgetFull();
        return 0;
      }
      text.resize(size + extra);
      char* at = text.data() + size;
      for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
        std::copy_n(static_cast<const char*>(buffer.data()), buffer.size(), at);
        at += buffer.size();
      }
      return extra;
    }

    void finish(boost::beast::error_code& error) { error = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace http
