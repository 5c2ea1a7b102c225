/*
 * Defines the OpenRTB 2.5 banner and its format entries as records for the json library. Each
 * record's json_fields table ties members to lower-case JSON keys. A Banner holds a list of Format
 * entries, and Audio reuses Banner for its companion ads. Integer members default to zero.
 */
#pragma once

#include <cstdint>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// imp[].banner.format[]
struct Format {
  int64_t W = 0;
  int64_t H = 0;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Format;
    return json::fields(field<&R::W>("w"), field<&R::H>("h"), field<&R::Ext>("ext"));
  }
};

// imp[].banner, and each entry of a video's or audio's companionad list
struct Banner {
  int64_t W = 0;
  int64_t H = 0;
  // The member has the same name as the type, so the type must be written as openrtb::Format;
  // inside Banner the plain name Format refers to this member.
  json::List<openrtb::Format> Format;
  int64_t WMax = 0;
  int64_t HMax = 0;
  int64_t WMin = 0;
  int64_t HMin = 0;
  std::string ID;
  json::List<int64_t> BType;
  json::List<int64_t> BAttr;
  int64_t Pos = 0;
  json::List<std::string> Mimes;
  int64_t TopFrame = 0;
  json::List<int64_t> ExpDir;
  json::List<int64_t> Api;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Banner;
    // The keys follow the order in which the members are declared.
    return json::fields(field<&R::W>("w"), field<&R::H>("h"), field<&R::Format>("format"),
                        field<&R::WMax>("wmax"), field<&R::HMax>("hmax"), field<&R::WMin>("wmin"),
                        field<&R::HMin>("hmin"), field<&R::ID>("id"), field<&R::BType>("btype"),
                        field<&R::BAttr>("battr"), field<&R::Pos>("pos"), field<&R::Mimes>("mimes"),
                        field<&R::TopFrame>("topframe"), field<&R::ExpDir>("expdir"),
                        field<&R::Api>("api"), field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
