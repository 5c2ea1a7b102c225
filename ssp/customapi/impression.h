/*
 * Records for the imp[] entries of a custom ad request, with their metric and private-marketplace
 * parts. Each json_fields binds members to JSON keys for the platform json record codec.
 * Impression gathers the media records from media.h as optional members, and Impression::Validate
 * in impression.cpp checks the decoded result.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"
#include "ssp/customapi/media.h"

namespace customapi {

// imp[].metric[]
struct Metric {
  std::string Type;
  double Value = 0;
  std::string Vendor;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Metric;
    return json::fields(field<&R::Type>("type", json::always), field<&R::Value>("value"),
                        field<&R::Vendor>("vendor"), field<&R::Ext>("ext"));
  }
};

// imp[].pmp.deals[]
struct Deal {
  std::string ID;
  // Flr binds the key "bidfloor", the same key as Impression::BidFloor.
  double Flr = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = Deal;
    return json::fields(field<&R::ID>("id"), field<&R::Flr>("bidfloor"));
  }
};

// imp[].pmp
struct Pmp {
  // Private binds the key "private_auction" and is held in an 8-bit integer.
  int8_t Private = 0;
  json::List<Deal> Deals;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Pmp;
    return json::fields(field<&R::Private>("private_auction"), field<&R::Deals>("deals"),
                        field<&R::Ext>("ext"));
  }
};

// imp[]: one impression on offer
struct Impression {
  std::string ID;
  double BidFloor = 0;
  // Members reuse their type names, so the types are spelled customapi::X; an unqualified name
  // would refer to the member rather than the type.
  json::List<customapi::Metric> Metric;
  std::optional<customapi::Banner> Banner;
  std::optional<customapi::Video> Video;
  std::optional<customapi::Audio> Audio;
  std::optional<customapi::Native> Native;
  std::optional<customapi::Pmp> Pmp;

  // One of the impression error values, or nullptr.
  errors::ErrorRef Validate() const;
  // How many of banner, video and native are present; audio does not count.
  int assetCount() const;

  static constexpr auto json_fields() {
    using json::field;
    using R = Impression;
    // Of these keys, only "id" is marked json::always; an empty ID is still rejected separately by
    // Validate.
    return json::fields(field<&R::ID>("id", json::always), field<&R::BidFloor>("bidfloor"),
                        field<&R::Metric>("metric"), field<&R::Banner>("banner"),
                        field<&R::Video>("video"), field<&R::Audio>("audio"),
                        field<&R::Native>("native"), field<&R::Pmp>("pmp"));
  }
};

}  // namespace customapi
