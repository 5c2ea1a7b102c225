/*
 * Defines the OpenRTB 2.5 audio object as a record whose json_fields table maps each member to its
 * JSON key for the json library. Validate and json_normalize add a mimes requirement and a
 * sequence default. Companion ads reuse Banner from banner.h.
 */
#pragma once

#include <cstdint>
#include <string>

#include "openrtb/openrtb2.5/banner.h"
#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// The error that Validate returns when Mimes is empty.
extern const errors::ErrorValue ErrInvalidAudioNoMimes;

// imp[].audio
struct Audio {
  // The only field given json::always in the field table.
  json::List<std::string> Mimes;
  int64_t MinDuration = 0;
  int64_t MaxDuration = 0;
  json::List<int64_t> Protocols;
  int64_t StartDelay = 0;
  // Decoded or left as 0, it becomes 1 through json_normalize.
  int64_t Sequence = 0;
  json::List<int64_t> BAttr;
  int64_t MaxExtended = 0;
  int64_t MinBitrate = 0;
  int64_t MaxBitrate = 0;
  json::List<int64_t> Delivery;
  // Each companion ad is a full Banner, format list included.
  json::List<Banner> CompanionAd;
  json::List<int64_t> API;
  json::List<int64_t> CompanionType;
  int64_t MaxSequence = 0;
  int64_t Feed = 0;
  int64_t Stitched = 0;
  int64_t NVol = 0;
  json::Raw Ext;

  // ErrInvalidAudioNoMimes or nullptr.
  errors::ErrorRef Validate() const;

  // The audio default (sequence 1), filled in on every encode and decode.
  static void json_normalize(Audio& a);

  // Most keys are the member names in lower case, but MaxSequence maps to "maxseq" and NVol to
  // "nvol".
  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Audio;
    return json::fields(field<&R::Mimes>("mimes", always), field<&R::MinDuration>("minduration"),
                        field<&R::MaxDuration>("maxduration"), field<&R::Protocols>("protocols"),
                        field<&R::StartDelay>("startdelay"), field<&R::Sequence>("sequence"),
                        field<&R::BAttr>("battr"), field<&R::MaxExtended>("maxextended"),
                        field<&R::MinBitrate>("minbitrate"), field<&R::MaxBitrate>("maxbitrate"),
                        field<&R::Delivery>("delivery"), field<&R::CompanionAd>("companionad"),
                        field<&R::API>("api"), field<&R::CompanionType>("companiontype"),
                        field<&R::MaxSequence>("maxseq"), field<&R::Feed>("feed"),
                        field<&R::Stitched>("stitched"), field<&R::NVol>("nvol"),
                        field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
