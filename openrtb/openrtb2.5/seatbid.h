#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb2.5/bid.h"
#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

extern const errors::ErrorValue ErrInvalidSeatBidBid;

// seatbid[]: one buyer seat with its bids; a bid entry may be null
struct SeatBid {
  json::List<std::optional<openrtb::Bid>> Bid;
  std::string Seat;
  int64_t Group = 0;  // 1 = the seat's bids win or lose together
  json::Raw Ext;

  // ErrInvalidSeatBidBid, a bid error or nullptr. A null bid counts as a bid without an id.
  errors::ErrorRef Validate() const;

  static constexpr auto json_fields() {
    using json::field;
    using R = SeatBid;
    return json::fields(field<&R::Bid>("bid"), field<&R::Seat>("seat"), field<&R::Group>("group"),
                        field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
