/*
 * Declares the 3.0 response records read from a DSP's answer: Response holds SeatBids, each
 * SeatBid holds Bids, and a Bid's Media holds the ad and its display, video or audio markup, down
 * to native assets and links. The records only map members to keys; nothing here validates a bid
 * or ties it back to a request item. AudioRes reuses VideoRes, so audio and video markup share one
 * shape.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb3/codes.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

// The OpenRTB 3.0 response as read from a 3.0 DSP's answer body.

namespace openrtb3 {

// media.display.event
struct EventRes {
  // A single event with one method, unlike the request's event list whose entries each hold a
  // method list.
  int64_t Type = 0;
  int64_t Method = 0;
  std::string URL;

  static constexpr auto json_fields() {
    using json::field;
    using R = EventRes;
    return json::fields(field<&R::Type>("type"), field<&R::Method>("method"),
                        field<&R::URL>("url"));
  }
};

// media.video, media.audio, and the video of a native asset
struct VideoRes {
  int64_t Dur = 0;
  std::string Adm;
  std::string Curl;
  json::List<int64_t> Api;
  json::List<int64_t> Ctype;

  static constexpr auto json_fields() {
    using json::field;
    using R = VideoRes;
    return json::fields(field<&R::Dur>("dur"), field<&R::Adm>("adm"), field<&R::Curl>("curl"),
                        field<&R::Api>("api"), field<&R::Ctype>("ctype"));
  }
};

using AudioRes = VideoRes;

// native.link, native.asset[].link
struct Link {
  std::string Url;
  json::List<std::string> Trkr;

  static constexpr auto json_fields() {
    using json::field;
    using R = Link;
    return json::fields(field<&R::Url>("url"), field<&R::Trkr>("trkr"));
  }
};

// native.asset[].title
struct TitleRes {
  std::string Text;

  static constexpr auto json_fields() { return json::fields(json::field<&TitleRes::Text>("text")); }
};

// native.asset[]: one filled native asset
struct Assetval {
  // Id is marked always like the request's asset id; the other asset members default to empty or 0
  // when missing.
  int64_t Id = 0;
  int64_t Required = 0;
  std::optional<TitleRes> Title;
  // Img is a plain string here, not the request's image record, with its size in the separate W
  // and H members.
  std::string Img;
  int64_t W = 0;
  int64_t H = 0;
  std::optional<VideoRes> Video;
  std::string Adm;
  std::string Data;
  std::optional<openrtb3::Link> Link;

  static constexpr auto json_fields() {
    using json::field;
    using R = Assetval;
    return json::fields(field<&R::Id>("id", json::always), field<&R::Required>("required"),
                        field<&R::Title>("title"), field<&R::Img>("img"), field<&R::W>("w"),
                        field<&R::H>("h"), field<&R::Video>("video"), field<&R::Adm>("adm"),
                        field<&R::Data>("data"), field<&R::Link>("link"));
  }
};

// media.display.native
struct Nativeres {
  // Entries are plain records, not optionals as in the bid and macro lists.
  json::List<Assetval> Asset;
  std::optional<openrtb3::Link> Link;

  static constexpr auto json_fields() {
    using json::field;
    using R = Nativeres;
    return json::fields(field<&R::Asset>("asset"), field<&R::Link>("link"));
  }
};

// media.display
struct DisplayRes {
  json::List<int64_t> Ctype;
  std::string Adm;
  std::optional<EventRes> Event;
  // Native is optional alongside Adm, so a display may carry markup, a native response, both or
  // neither.
  std::optional<Nativeres> Native;

  static constexpr auto json_fields() {
    using json::field;
    using R = DisplayRes;
    return json::fields(field<&R::Ctype>("ctype"), field<&R::Adm>("adm"), field<&R::Event>("event"),
                        field<&R::Native>("native"));
  }
};

// media.ad
struct Ad {
  std::string ID;
  json::List<std::string> Adomain;
  json::List<std::string> Cat;
  std::string Lang;
  json::List<int64_t> Attr;

  static constexpr auto json_fields() {
    using json::field;
    using R = Ad;
    return json::fields(field<&R::ID>("id"), field<&R::Adomain>("adomain"), field<&R::Cat>("cat"),
                        field<&R::Lang>("lang"), field<&R::Attr>("attr"));
  }
};

// bid.media: the ad and its markup
struct Media {
  std::optional<openrtb3::Ad> Ad;
  int64_t Secure = 0;
  std::optional<DisplayRes> Display;
  std::optional<VideoRes> Video;
  std::optional<AudioRes> Audio;

  static constexpr auto json_fields() {
    using json::field;
    using R = Media;
    return json::fields(field<&R::Ad>("ad"), field<&R::Secure>("secure"),
                        field<&R::Display>("display"), field<&R::Video>("video"),
                        field<&R::Audio>("audio"));
  }
};

// bid.macro[]
struct Macro {
  // Only Key carries always; Value and Ext may be missing and then stay empty.
  std::string Key;
  std::string Value;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Macro;
    return json::fields(field<&R::Key>("key", json::always), field<&R::Value>("value"),
                        field<&R::Ext>("ext"));
  }
};

// seatbid[].bid[]
struct Bid {
  std::string ID;
  std::string Item;
  // Price is a double and stays 0 when "price" is missing, so a zero price and an absent one look
  // the same.
  double Price = 0;
  std::string Deal;
  std::string CID;
  std::string Tactic;
  std::string PURL;
  std::string BURL;
  std::string NURL;
  std::string LURL;
  int64_t Exp = 0;
  std::string MID;
  // Entries are optional, so every macro must be checked before use.
  json::List<std::optional<openrtb3::Macro>> Macro;
  // Optional, so a bid without "media" carries no ad or markup; check before reading.
  std::optional<openrtb3::Media> Media;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Bid;
    return json::fields(field<&R::ID>("id"), field<&R::Item>("item"), field<&R::Price>("price"),
                        field<&R::Deal>("deal"), field<&R::CID>("cid"), field<&R::Tactic>("tactic"),
                        field<&R::PURL>("purl"), field<&R::BURL>("burl"), field<&R::NURL>("nurl"),
                        field<&R::LURL>("lurl"), field<&R::Exp>("exp"), field<&R::MID>("mid"),
                        field<&R::Macro>("macro"), field<&R::Media>("media"),
                        field<&R::Ext>("ext"));
  }
};

// seatbid[]
struct SeatBid {
  std::string Seat;
  // An int8_t, so values outside -128 to 127 do not fit.
  int8_t Package = 0;
  // Entries are optional, so each bid must be checked before use.
  json::List<std::optional<openrtb3::Bid>> Bid;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = SeatBid;
    return json::fields(field<&R::Seat>("seat"), field<&R::Package>("package"),
                        field<&R::Bid>("bid"), field<&R::Ext>("ext"));
  }
};

// The response of a 3.0 DSP.
struct Response {
  std::string ID;
  std::string BidID;
  // 0 when "nbr" is missing, which is also NoBidUnknownError, so a missing reason and an explicit
  // unknown error read the same.
  NoBidReason NBR = 0;
  // A single currency string, while the request's "cur" is a list.
  std::string Cur;
  std::string CData;
  // Entries are plain records; an empty list and a missing "seatbid" both leave it empty.
  json::List<openrtb3::SeatBid> SeatBid;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Response;
    return json::fields(field<&R::ID>("id"), field<&R::BidID>("bidid"), field<&R::NBR>("nbr"),
                        field<&R::Cur>("cur"), field<&R::CData>("cdata"),
                        field<&R::SeatBid>("seatbid"), field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb3
