/*
 * Describes one impression of a bid request: its media formats, its deals, its metrics and the
 * native request it may carry as objects. Impression refers to Banner, Video and Audio from their
 * own headers, to Pmp from pmp.h, and to Native. Native's Nativefmt holds a list of Asset entries
 * built from Title, Img, DataN and Video. BidRequest::Validate calls Impression::Validate once for
 * each impression.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb2.5/audio.h"
#include "openrtb/openrtb2.5/banner.h"
#include "openrtb/openrtb2.5/pmp.h"
#include "openrtb/openrtb2.5/video.h"
#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// Impression::Validate returns these, and it checks the id before it counts the assets.
extern const errors::ErrorValue ErrInvalidImpNoID;
extern const errors::ErrorValue ErrInvalidImpMultiAssets;

// imp[].metric[]
struct Metric {
  std::string Type;
  double Value = 0;
  std::string Vendor;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Metric;
    // Only type is forced, so a metric with an empty type still writes the type key.
    return json::fields(field<&R::Type>("type", json::always), field<&R::Value>("value"),
                        field<&R::Vendor>("vendor"), field<&R::Ext>("ext"));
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
  int64_t Type = 0;
  int64_t Len = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = DataN;
    return json::fields(field<&R::Type>("type"), field<&R::Len>("len"));
  }
};

// imp[].native.request.assets[]; an asset with id 0 is written without "id"
struct Asset {
  int64_t Id = 0;
  int64_t Req = 0;  // 1 = required
  std::optional<openrtb::Title> Title;
  std::optional<openrtb::Img> Img;
  std::optional<DataN> Data;
  // Impression::Validate does not reach this nested video; only the impression's own Video is
  // validated.
  std::optional<openrtb::Video> Video;

  static constexpr auto json_fields() {
    using json::field;
    using R = Asset;
    return json::fields(field<&R::Id>("id"), field<&R::Req>("req"), field<&R::Title>("title"),
                        field<&R::Img>("img"), field<&R::Data>("data"), field<&R::Video>("video"));
  }
};

// imp[].native.request and imp[].native.requestobj: the native request as an object
struct Nativefmt {
  // The entries are optional, so an element of the array may be null. The key is the plural assets
  // and is written even when the list is empty, unlike the response's singular asset.
  json::List<std::optional<openrtb::Asset>> Asset;

  static constexpr auto json_fields() {
    return json::fields(json::field<&Nativefmt::Asset>("assets", json::always));
  }
};

// imp[].native
struct Native {
  // Request and RequestObj share the Nativefmt shape and differ only in their keys, request and
  // requestobj.
  std::optional<Nativefmt> Request;
  std::optional<Nativefmt> RequestObj;
  std::string Ver;
  // API here is a list, while Bid::API is a single integer.
  json::List<int64_t> API;
  json::List<int64_t> BAttr;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Native;
    return json::fields(field<&R::Request>("request"), field<&R::RequestObj>("requestobj"),
                        field<&R::Ver>("ver"), field<&R::API>("api"), field<&R::BAttr>("battr"),
                        field<&R::Ext>("ext"));
  }
};

// imp[]
struct Impression {
  std::string ID;
  json::List<openrtb::Metric> Metric;  // written even when empty: [] when made, null when not
  // Validate allows at most one of Banner, Video and Native, and Audio may sit beside any of them.
  std::optional<openrtb::Banner> Banner;
  std::optional<openrtb::Video> Video;
  std::optional<openrtb::Audio> Audio;
  std::optional<openrtb::Native> Native;
  std::optional<openrtb::Pmp> Pmp;
  std::string DisplayManager;
  std::string DisplayManagerVer;
  int64_t Instl = 0;
  std::string TagID;
  double BidFloor = 0;
  // The floor and its currency go under separate keys, bidfloor and bidfloorcur.
  std::string BidFloorCurrency;
  int64_t Secure = 0;
  int64_t Exp = 0;
  json::List<std::string> IFrameBuster;
  json::Raw Ext;

  // ErrInvalidImpNoID, ErrInvalidImpMultiAssets, a video error or nullptr. Audio is neither
  // counted as an asset nor validated.
  errors::ErrorRef Validate() const;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Impression;
    return json::fields(field<&R::ID>("id", always), field<&R::Metric>("metric", always),
                        field<&R::Banner>("banner"), field<&R::Video>("video"),
                        field<&R::Audio>("audio"), field<&R::Native>("native"),
                        field<&R::Pmp>("pmp"), field<&R::DisplayManager>("displaymanager"),
                        field<&R::DisplayManagerVer>("displaymanagerver"),
                        field<&R::Instl>("instl"), field<&R::TagID>("tagid"),
                        field<&R::BidFloor>("bidfloor"), field<&R::BidFloorCurrency>("bidfloorcur"),
                        field<&R::Secure>("secure"), field<&R::Exp>("exp"),
                        field<&R::IFrameBuster>("iframebuster"), field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
