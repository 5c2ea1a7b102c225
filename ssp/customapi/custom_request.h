/*
 * Declares the decoded /ssp_request body as a plain struct. json_fields binds each member to its
 * lowercase JSON key, and only "id" and "dsp" carry json::always. Every nested object is optional,
 * so an absent object can be told apart from an empty one.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "ssp/customapi/device.h"
#include "ssp/customapi/dsp.h"
#include "ssp/customapi/impression.h"
#include "ssp/customapi/inventory.h"
#include "ssp/customapi/restrictions.h"
#include "ssp/customapi/user.h"

namespace customapi {

// The ad request posted to /ssp_request. Only read after decoding.
struct CustomRequest {
  std::string ID;
  int64_t TMax = 0;
  // Dsp and Imp are lists, and the list order is the order the DSPs are asked in.
  json::List<customapi::Dsp> Dsp;
  json::List<Impression> Imp;
  std::optional<customapi::Site> Site;
  std::optional<customapi::App> App;
  std::optional<customapi::Device> Device;
  std::optional<customapi::User> User;
  std::optional<Regulations> Regs;
  std::optional<customapi::Restrictions> Restrictions;
  std::optional<customapi::Dooh> Dooh;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = CustomRequest;
    // The keys follow the member order; renaming a member leaves its JSON key unchanged.
    return json::fields(field<&R::ID>("id", always), field<&R::TMax>("tmax"),
                        field<&R::Dsp>("dsp", always), field<&R::Imp>("imp"),
                        field<&R::Site>("site"), field<&R::App>("app"), field<&R::Device>("device"),
                        field<&R::User>("user"), field<&R::Regs>("regs"),
                        field<&R::Restrictions>("restrictions"), field<&R::Dooh>("dooh"));
  }
};

}  // namespace customapi
