/*
 * Declares the records of one dsp[] entry and of its nesting. Dsp holds the endpoint, version,
 * currencies and an optional Ext and Source; Ext nests Ads_txt and Google, and Google nests
 * Detected_vertical. Each record's json_fields binds members to keys. Nested records are optional,
 * so a missing object differs from one holding zeros.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"

namespace customapi {

// dsp[].ext.google.detected_vertical (also site.google.detected_vertical)
struct Detected_vertical {
  int64_t Id = 0;
  double Weight = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = Detected_vertical;
    return json::fields(field<&R::Id>("id"), field<&R::Weight>("weight"));
  }
};

// dsp[].ext.google
struct Google {
  // The member shares the type's name and hides it inside the struct, which is why the type is
  // written with customapi::; the same holds for Ext's Ads_txt and Google members.
  std::optional<customapi::Detected_vertical> Detected_vertical;

  static constexpr auto json_fields() {
    using R = Google;
    return json::fields(json::field<&R::Detected_vertical>("detected_vertical"));
  }
};

// dsp[].ext.ads_txt
struct Ads_txt {
  int64_t Status = 0;
  std::string Auth_id;
  std::string Pub_id;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Ads_txt;
    // "status" and "auth_id" carry json::always, while "pub_id" does not.
    return json::fields(field<&R::Status>("status", always), field<&R::Auth_id>("auth_id", always),
                        field<&R::Pub_id>("pub_id"));
  }
};

// dsp[].ext, copied into the OpenRTB 3.0 request's ext; a site carries the same members inline.
struct Ext {
  std::string SSP;
  int64_t At = 0;
  std::optional<customapi::Ads_txt> Ads_txt;
  std::optional<customapi::Google> Google;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Ext;
    // Only "ssp" carries json::always here.
    return json::fields(field<&R::SSP>("ssp", always), field<&R::At>("at"),
                        field<&R::Ads_txt>("ads_txt"), field<&R::Google>("google"));
  }
};

// dsp[].source
struct Source {
  std::string TID;
  int64_t TS = 0;
  std::string DS;

  static constexpr auto json_fields() {
    using json::field;
    using R = Source;
    return json::fields(field<&R::TID>("tid"), field<&R::TS>("ts"), field<&R::DS>("ds"));
  }
};

// dsp[]: one DSP to ask, in list order.
struct Dsp {
  int64_t ID = 0;
  std::string Ver;  // exactly "3.0" selects OpenRTB 3.0, anything else 2.5
  std::string Ping_url;
  int64_t AT = 0;
  json::List<std::string> Cur;
  std::optional<customapi::Ext> Ext;
  std::optional<customapi::Source> Source;
  std::optional<int64_t> Gzip;  // 1 asks for a gzip-compressed body
  // The key is "seconBidBuffer", spelled exactly as the member.
  double SeconBidBuffer = 0;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Dsp;
    // Every Dsp key except "ext" and "source" carries json::always.
    return json::fields(field<&R::ID>("id", always), field<&R::Ver>("ver", always),
                        field<&R::Ping_url>("ping_url", always), field<&R::AT>("at", always),
                        field<&R::Cur>("cur", always), field<&R::Ext>("ext"),
                        field<&R::Source>("source"), field<&R::Gzip>("gzip", always),
                        field<&R::SeconBidBuffer>("seconBidBuffer", always));
  }
};

}  // namespace customapi
