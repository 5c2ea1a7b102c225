/*
 * Request-level records for regulations, for restrictions (blocklists plus secure and test flags)
 * and for digital out-of-home placements. Each json_fields binds members to JSON keys. inventory.h
 * is included for the Publisher record that Dooh reuses.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "ssp/customapi/inventory.h"

namespace customapi {

// regs
struct Regulations {
  int64_t Coppa = 0;
  int64_t Gdpr = 0;  // 1 = GDPR applies
  std::string Ccpa;  // the US privacy string
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Regulations;
    // Ccpa is kept as text, while Coppa and Gdpr are integers.
    return json::fields(field<&R::Coppa>("coppa"), field<&R::Gdpr>("gdpr"), field<&R::Ccpa>("ccpa"),
                        field<&R::Ext>("ext"));
  }
};

// restrictions: the OpenRTB 3.0 blocklists plus the secure and test flags
struct Restrictions {
  int64_t Cattax = 0;
  int64_t Secure = 0;
  int64_t Test = 0;
  json::List<std::string> Bcat;
  json::List<std::string> Badv;
  json::List<std::string> Bapp;
  json::List<int64_t> Battr;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Restrictions;
    return json::fields(field<&R::Cattax>("cattax"), field<&R::Secure>("secure"),
                        field<&R::Test>("test"), field<&R::Bcat>("bcat"), field<&R::Badv>("badv"),
                        field<&R::Bapp>("bapp"), field<&R::Battr>("battr"), field<&R::Ext>("ext"));
  }
};

// dooh: digital out-of-home placement
struct Dooh {
  std::string ID;
  // Pub binds the key "pub", unlike the "publisher" key of site and app.
  std::optional<Publisher> Pub;
  int64_t Fixed = 0;
  int64_t Etime = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = Dooh;
    return json::fields(field<&R::ID>("id"), field<&R::Pub>("pub"), field<&R::Fixed>("fixed"),
                        field<&R::Etime>("etime"));
  }
};

}  // namespace customapi
