/*
 * User records of the request. User holds identifiers, consent, demographics, an optional Geo from
 * device.h and a list of Data providers, each with its own segments. All of them bind members to
 * JSON keys through json_fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "ssp/customapi/device.h"

namespace customapi {

// user.data[].segment[]
struct Segment {
  std::string ID;
  std::string Name;
  std::string Value;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Segment;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Value>("value"),
                        field<&R::Ext>("ext"));
  }
};

// user.data[]
struct Data {
  std::string ID;
  std::string Name;
  // Qualified as customapi::Segment because the member of the same name shadows the type inside
  // Data.
  json::List<customapi::Segment> Segment;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Data;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Segment>("segment"),
                        field<&R::Ext>("ext"));
  }
};

// user
struct User {
  std::string ID;
  std::string Consent;
  std::string BuyerID;
  std::string BuyerUID;
  // Year of birth as an integer, defaulting to 0.
  int64_t YOB = 0;
  std::string Gender;
  std::string Keywords;
  std::string CustomData;
  std::optional<customapi::Geo> Geo;
  // This is the user.data[] record; the native asset's data record is DataN in media.h.
  json::List<customapi::Data> Data;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = User;
    return json::fields(field<&R::ID>("id"), field<&R::Consent>("consent"),
                        field<&R::BuyerID>("buyerid"), field<&R::BuyerUID>("buyeruid"),
                        field<&R::YOB>("yob"), field<&R::Gender>("gender"),
                        field<&R::Keywords>("keywords"), field<&R::CustomData>("customdata"),
                        field<&R::Geo>("geo"), field<&R::Data>("data"), field<&R::Ext>("ext"));
  }
};

}  // namespace customapi
