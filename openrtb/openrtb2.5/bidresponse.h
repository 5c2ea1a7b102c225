#pragma once

#include <cstdint>
#include <string>

#include "openrtb/openrtb2.5/seatbid.h"
#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

extern const errors::ErrorValue ErrInvalidRespNoID;
extern const errors::ErrorValue ErrInvalidRespNoSeatBids;

// The answer of a DSP that speaks OpenRTB 2.5.
struct BidResponse {
  std::string ID;
  json::List<openrtb::SeatBid> SeatBid;  // written as null when absent
  std::string BidID;
  std::string Currency;
  std::string CustomData;
  int64_t NBR = 0;  // no-bid reason
  json::Raw Ext;

  // ErrInvalidRespNoID, ErrInvalidRespNoSeatBids, the first seat's error or nullptr.
  errors::ErrorRef Validate() const;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = BidResponse;
    return json::fields(field<&R::ID>("id", always), field<&R::SeatBid>("seatbid", always),
                        field<&R::BidID>("bidid"), field<&R::Currency>("cur"),
                        field<&R::CustomData>("customdata"), field<&R::NBR>("nbr"),
                        field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
