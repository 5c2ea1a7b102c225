/*
 * Media records of an impression: banner, video, audio and the native request with its assets.
 * Each json_fields binds members to JSON keys. Banner is reused as the companion-ad entry of video
 * and audio, and Video as a native asset's video, so changing either shape changes those places
 * too. Of these types, only Video has a check (Validate, in impression.cpp).
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace customapi {

// imp[].banner, and each entry of a video's or audio's companionad list
struct Banner {
  // Width, height and position default to 0.
  int64_t W = 0;
  int64_t H = 0;
  int64_t Pos = 0;
  json::List<std::string> Mimes;
  std::string ID;

  static constexpr auto json_fields() {
    using json::field;
    using R = Banner;
    return json::fields(field<&R::W>("w"), field<&R::H>("h"), field<&R::Pos>("pos"),
                        field<&R::Mimes>("mimes"), field<&R::ID>("id"));
  }
};

// imp[].video, and the video of a native asset
struct Video {
  // An empty list fails Video::Validate with ErrInvalidVideoNoMimes.
  json::List<std::string> Mimes;
  int64_t MinDuration = 0;
  int64_t MaxDuration = 0;
  // Validate accepts either this list being non-empty or Protocol being non-zero; with both
  // missing it returns ErrInvalidVideoNoProtocols.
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
  // Unlike the plain integers, whose default 0 is also a legal value, this member can hold no
  // value at all.
  std::optional<int64_t> BoxingAllowed;
  json::List<int64_t> PlaybackMethod;
  json::List<int64_t> Delivery;
  int64_t Pos = 0;
  // Each companion is decoded with Banner's keys (w, h, pos, mimes, id).
  json::List<Banner> CompanionAd;
  json::List<int64_t> Api;
  json::List<int64_t> CompanionType;
  int64_t Placement = 0;
  json::Raw Ext;

  // ErrInvalidVideoNoMimes, ErrInvalidVideoNoProtocols or nullptr.
  errors::ErrorRef Validate() const;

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

// imp[].audio
struct Audio {
  json::List<std::string> Mimes;
  int64_t MinDuration = 0;
  int64_t MaxDuration = 0;
  json::List<int64_t> Protocols;
  int64_t StartDelay = 0;
  int64_t Sequence = 0;
  json::List<int64_t> BAttr;
  int64_t MaxExtended = 0;
  int64_t MinBitrate = 0;
  int64_t MaxBitrate = 0;
  json::List<int64_t> Delivery;
  json::List<Banner> CompanionAd;
  // Audio names this member API while Video names it Api; both bind the key "api".
  json::List<int64_t> API;
  json::List<int64_t> CompanionType;
  // MaxSequence binds the key "maxseq", not "maxsequence".
  int64_t MaxSequence = 0;
  int64_t Feed = 0;
  int64_t Stitched = 0;
  int64_t NVol = 0;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Audio;
    // Audio marks only "mimes" as json::always, and has no Validate of its own.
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

// imp[].native.request.assets[].title
struct Title {
  int64_t Len = 0;

  static constexpr auto json_fields() { return json::fields(json::field<&Title::Len>("len")); }
};

// imp[].native.request.assets[].img
struct Img {
  int64_t Type = 0;
  int64_t W = 0;
  int64_t Wmin = 0;
  int64_t H = 0;
  int64_t Hmin = 0;
  json::List<std::string> Mime;

  static constexpr auto json_fields() {
    using json::field;
    using R = Img;
    return json::fields(field<&R::Type>("type"), field<&R::W>("w"), field<&R::Wmin>("wmin"),
                        field<&R::H>("h"), field<&R::Hmin>("hmin"), field<&R::Mime>("mime"));
  }
};

// imp[].native.request.assets[].data
struct DataN {
  // Named DataN because user.h already defines customapi::Data for user.data[], and a second Data
  // would clash in the namespace.
  int64_t Type = 0;
  int64_t Len = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = DataN;
    return json::fields(field<&R::Type>("type"), field<&R::Len>("len"));
  }
};

// imp[].native.request.assets[]
struct Asset {
  int64_t Id = 0;
  int64_t Req = 0;  // 1 = required
  std::optional<customapi::Title> Title;
  std::optional<customapi::Img> Img;
  // No customapi:: qualifier is needed here since the member is named Data, not DataN.
  std::optional<DataN> Data;
  std::optional<customapi::Video> Video;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Asset;
    // Only "id" is marked json::always; Req defaults to 0 when not set.
    return json::fields(field<&R::Id>("id", always), field<&R::Req>("req"),
                        field<&R::Title>("title"), field<&R::Img>("img"), field<&R::Data>("data"),
                        field<&R::Video>("video"));
  }
};

// imp[].native.request: the native request as an object, not as encoded text
struct Nativefmt {
  json::List<std::optional<customapi::Asset>> Asset;  // a null entry stays an absent one

  static constexpr auto json_fields() {
    // The member Asset binds the plural key "assets".
    return json::fields(json::field<&Nativefmt::Asset>("assets", json::always));
  }
};

// imp[].native
struct Native {
  std::optional<Nativefmt> Request;
  std::string Ver;
  json::List<int64_t> API;
  json::List<int64_t> BAttr;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Native;
    // Request holds the object form (Nativefmt) and its key is marked json::always, while the
    // other keys are not.
    return json::fields(field<&R::Request>("request", always), field<&R::Ver>("ver"),
                        field<&R::API>("api"), field<&R::BAttr>("battr"), field<&R::Ext>("ext"));
  }
};

}  // namespace customapi
