/*
 * Describes one bid of a bid response and the native ad it may carry as an object. Bid is the
 * root. Its Admobject may hold a Nativeres, whose asset list holds Assetval entries. Each entry
 * may carry a title, image, video, data or link part. Each struct's json_fields ties members to
 * JSON keys, and keys marked always are written even when the member is empty or never set.
 * Bid::Validate looks only at the two identifiers, so a caller runs decoding and validation as
 * separate steps.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// SeatBid::Validate also returns this for a null entry in a seat's bid list, so it covers both a
// missing bid and a bid without an id.
extern const errors::ErrorValue ErrInvalidBidNoID;
extern const errors::ErrorValue ErrInvalidBidNoImpID;

// admobject.native.link, and the link of a native response asset
struct Link {
  std::string Url;
  json::List<std::string> Trkr;  // tracker URLs
  std::string Fallback;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Link;
    return json::fields(field<&R::Url>("url"), field<&R::Trkr>("trkr"),
                        field<&R::Fallback>("fallback"), field<&R::Ext>("ext"));
  }
};

// admobject.native.asset[].title
struct TitleRes {
  std::string Text;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = TitleRes;
    return json::fields(field<&R::Text>("text", json::always), field<&R::Ext>("ext"));
  }
};

// admobject.native.asset[].img
struct Imgres {
  std::string Url;
  int64_t W = 0;
  int64_t H = 0;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Imgres;
    // Only url is marked always, so an image with no url still writes the url key.
    return json::fields(field<&R::Url>("url", json::always), field<&R::W>("w"), field<&R::H>("h"),
                        field<&R::Ext>("ext"));
  }
};

// admobject.native.asset[].video
struct VideoRes {
  std::string Vasttag;  // a VAST document

  static constexpr auto json_fields() {
    return json::fields(json::field<&VideoRes::Vasttag>("vasttag", json::always));
  }
};

// admobject.native.asset[].data
struct Datares {
  std::string Label;
  std::string Value;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Datares;
    // Here value is forced and label is not, so a data asset writes its value even when it is
    // empty.
    return json::fields(field<&R::Label>("label"), field<&R::Value>("value", json::always),
                        field<&R::Ext>("ext"));
  }
};

// admobject.native.asset[]
struct Assetval {
  int64_t Id = 0;
  int64_t Required = 0;
  std::optional<TitleRes> Title;
  std::optional<Imgres> Img;
  std::optional<VideoRes> Video;
  std::optional<Datares> Data;
  std::optional<openrtb::Link> Link;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Assetval;
    // Id is forced, so an asset with id 0 still writes "id": 0, unlike the request-side Asset.
    return json::fields(field<&R::Id>("id", json::always), field<&R::Required>("required"),
                        field<&R::Title>("title"), field<&R::Img>("img"), field<&R::Video>("video"),
                        field<&R::Data>("data"), field<&R::Link>("link"), field<&R::Ext>("ext"));
  }
};

// admobject.native: a native response; its asset list's key is "asset", singular
struct Nativeres {
  std::string Ver;
  json::List<Assetval> Asset;
  std::optional<openrtb::Link> Link;
  json::List<std::string> Imptrackers;
  std::string Jstracker;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Nativeres;
    // Only asset and link are forced, so a native response without a link still writes the link
    // key.
    return json::fields(field<&R::Ver>("ver"), field<&R::Asset>("asset", always),
                        field<&R::Link>("link", always), field<&R::Imptrackers>("imptrackers"),
                        field<&R::Jstracker>("jstracker"), field<&R::Ext>("ext"));
  }
};

// seatbid[].bid[].admobject: the ad markup as an object
struct Admobject {
  // The type is qualified with openrtb:: because the member reuses its type's name, and that name
  // would hide the type inside the struct.
  std::optional<openrtb::Nativeres> Nativeres;

  static constexpr auto json_fields() {
    // The member is read from and written to the key native, not nativeres.
    return json::fields(json::field<&Admobject::Nativeres>("native"));
  }
};

// seatbid[].bid[]
struct Bid {
  // Validate requires both ID and ImpID to be non-empty and checks ID first, so a bid missing both
  // reports the missing ID.
  std::string ID;
  std::string ImpID;
  // Price is written even at 0, and Validate does not look at it, so a bid with price 0 passes.
  double Price = 0;
  std::string AdID;
  std::string NURL;
  std::string BURL;
  std::string LURL;
  // The markup can come as a string under adm or as an object under admobject; neither key is
  // forced.
  std::string AdMarkup;
  std::optional<openrtb::Admobject> Admobject;
  json::List<std::string> AdvDomain;
  std::string Bundle;
  std::string IURL;
  std::string CampaignID;
  std::string CreativeID;
  std::string Tactic;
  json::List<std::string> Cat;
  json::List<int64_t> Attr;
  int64_t API = 0;
  int64_t Protocol = 0;
  int64_t QAGMediaRating = 0;
  std::string Language;
  std::string DealID;
  int64_t H = 0;
  int64_t W = 0;
  int64_t WRatio = 0;
  int64_t HRatio = 0;
  int64_t Exp = 0;
  json::Raw Ext;

  // ErrInvalidBidNoID, ErrInvalidBidNoImpID or nullptr.
  errors::ErrorRef Validate() const;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Bid;
    // Only id, impid and price are marked always, so even a bare bid writes those three keys.
    return json::fields(
        field<&R::ID>("id", always), field<&R::ImpID>("impid", always),
        field<&R::Price>("price", always), field<&R::AdID>("adid"), field<&R::NURL>("nurl"),
        field<&R::BURL>("burl"), field<&R::LURL>("lurl"), field<&R::AdMarkup>("adm"),
        field<&R::Admobject>("admobject"), field<&R::AdvDomain>("adomain"),
        field<&R::Bundle>("bundle"), field<&R::IURL>("iurl"), field<&R::CampaignID>("cid"),
        field<&R::CreativeID>("crid"), field<&R::Tactic>("tactic"), field<&R::Cat>("cat"),
        field<&R::Attr>("attr"), field<&R::API>("api"), field<&R::Protocol>("protocol"),
        field<&R::QAGMediaRating>("qagmediarating"), field<&R::Language>("language"),
        field<&R::DealID>("dealid"), field<&R::H>("h"), field<&R::W>("w"),
        field<&R::WRatio>("wratio"), field<&R::HRatio>("hratio"), field<&R::Exp>("exp"),
        field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb
