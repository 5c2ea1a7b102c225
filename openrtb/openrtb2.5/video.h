/*
 * Declares the 2.5 video record used by an impression and by a native asset, together with the
 * error values its checks return. json_fields ties each member to its wire key, json_normalize
 * fills defaults around encoding and decoding, and Validate reports a problem as the address of
 * one of the error values declared here, so callers compare pointers rather than text.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb2.5/banner.h"
#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// Shared error values; an ErrorRef points at one of them, so identity, not message text, tells
// them apart.
extern const errors::ErrorValue ErrInvalidVideoNoMimes;
extern const errors::ErrorValue ErrInvalidVideoNoLinearity;
extern const errors::ErrorValue ErrInvalidVideoNoMinDuration;
extern const errors::ErrorValue ErrInvalidVideoNoMaxDuration;
extern const errors::ErrorValue ErrInvalidVideoNoProtocols;

// imp[].video, and the video of a native asset
struct Video {
  json::List<std::string> Mimes;
  int64_t MinDuration = 0;
  int64_t MaxDuration = 0;
  json::List<int64_t> Protocols;
  int64_t Protocol = 0;  // the single protocol of the older form
  int64_t W = 0;
  int64_t H = 0;
  int64_t StartDelay = 0;
  int64_t Linearity = 0;
  int64_t Skip = 0;
  int64_t SkipMin = 0;
  int64_t SkipAfter = 0;
  int64_t Sequence = 0;
  json::List<int64_t> BAttr;
  int64_t MaxExtended = 0;
  int64_t MinBitrate = 0;
  int64_t MaxBitrate = 0;
  // Optional so that an absent "boxingallowed" differs from an explicit 0: absence reads as 1
  // through GetBoxingAllowed, while 0 stays 0.
  std::optional<int64_t> BoxingAllowed;
  json::List<int64_t> PlaybackMethod;
  json::List<int64_t> Delivery;
  int64_t Pos = 0;
  json::List<Banner> CompanionAd;
  json::List<int64_t> Api;
  json::List<int64_t> CompanionType;
  int64_t Placement = 0;
  json::Raw Ext;

  // 1 when "boxingallowed" is absent.
  int64_t GetBoxingAllowed() const;
  // ErrInvalidVideoNoMimes, ErrInvalidVideoNoProtocols or nullptr.
  errors::ErrorRef Validate() const;

  // The video defaults (sequence 1, linearity 1), filled in on every encode and decode.
  static void json_normalize(Video& v);

  // The single "protocol" and the "protocols" list are distinct keys with distinct members, so a
  // record may carry both, and nothing here merges them.
  static constexpr auto json_fields() {
    using json::field;
    using R = Video;
    return json::fields(
        field<&R::Mimes>("mimes"), field<&R::MinDuration>("minduration"),
        field<&R::MaxDuration>("maxduration"), field<&R::Protocols>("protocols"),
        field<&R::Protocol>("protocol"), field<&R::W>("w"), field<&R::H>("h"),
        field<&R::StartDelay>("startdelay"), field<&R::Linearity>("linearity"),
        field<&R::Skip>("skip"), field<&R::SkipMin>("skipmin"), field<&R::SkipAfter>("skipafter"),
        field<&R::Sequence>("sequence"), field<&R::BAttr>("battr"),
        field<&R::MaxExtended>("maxextended"), field<&R::MinBitrate>("minbitrate"),
        field<&R::MaxBitrate>("maxbitrate"), field<&R::BoxingAllowed>("boxingallowed"),
        field<&R::PlaybackMethod>("playbackmethod"), field<&R::Delivery>("delivery"),
        field<&R::Pos>("pos"), field<&R::CompanionAd>("companionad"), field<&R::Api>("api"),
        field<&R::CompanionType>("companiontype"), field<&R::Placement>("placement"),
        field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
