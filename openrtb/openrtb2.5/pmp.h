#pragma once

#include <cstdint>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// imp[].pmp.deals[] (and pmp.deals[] at request level)
struct Deal {
  std::string ID;
  double BidFloor = 0;
  std::string BidFloorCurrency;
  json::List<std::string> WSeat;
  json::List<std::string> WAdvDomain;
  int64_t AuctionType = 0;
  json::Raw Ext;
  json::List<std::string> Seats;
  int64_t Type = 0;

  // The deal default (auction type 2), filled in on every encode and decode.
  static void json_normalize(Deal& d);

  static constexpr auto json_fields() {
    using json::field;
    using R = Deal;
    return json::fields(field<&R::ID>("id"), field<&R::BidFloor>("bidfloor"),
                        field<&R::BidFloorCurrency>("bidfloorcur"), field<&R::WSeat>("wseat"),
                        field<&R::WAdvDomain>("wadomain"), field<&R::AuctionType>("at"),
                        field<&R::Ext>("ext"), field<&R::Seats>("seats"), field<&R::Type>("type"));
  }
};

// imp[].pmp (and pmp at request level)
struct Pmp {
  int8_t Private = 0;  // 1 = only the listed deals may bid
  json::List<Deal> Deals;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Pmp;
    return json::fields(field<&R::Private>("private_auction"), field<&R::Deals>("deals"),
                        field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
