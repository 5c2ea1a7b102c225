/*
 * Declares the 3.0 item spec: Spec holds a Placement, which may carry display, video and audio
 * media, and those reach companions and native assets in turn. Video and Audio each hold companion
 * Comps, a Comp holds a Display, and a Display may hold a native format whose Assets can hold a
 * Video again, so the records form a cycle that needs Comp declared ahead. Every record here is a
 * plain struct whose json_fields ties members to keys; none holds other methods or checks.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"

// What an item offers: its placement with the display, video and audio media. The native asset
// members and the display format sizes are written even when zero, as bidders expect them.

namespace openrtb3 {

// item.spec.placement.display.displayfmt[]
struct Displayfmt {
  // Both sizes carry always, so a format of 0 by 0 is still written as {"w":0,"h":0} rather than
  // losing its keys.
  int64_t W = 0;
  int64_t H = 0;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Displayfmt;
    return json::fields(field<&R::W>("w", always), field<&R::H>("h", always));
  }
};

// display.event[]
struct Event {
  // An event with no methods still carries "method" through always, so a reader finds the key on
  // every entry.
  int64_t Type = 0;
  json::List<int64_t> Method;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Event;
    return json::fields(field<&R::Type>("type", always), field<&R::Method>("method", always));
  }
};

// nativefmt.asset[].title
struct Title {
  int64_t Len = 0;

  static constexpr auto json_fields() { return json::fields(json::field<&Title::Len>("len")); }
};

// nativefmt.asset[].img
struct Img {
  // Each key here is always written, so a bare image request still spells out its type, sizes,
  // minimums and mime key.
  int64_t Type = 0;
  int64_t W = 0;
  int64_t Wmin = 0;
  int64_t H = 0;
  int64_t Hmin = 0;
  json::List<std::string> Mime;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Img;
    return json::fields(field<&R::Type>("type", always), field<&R::W>("w", always),
                        field<&R::Wmin>("wmin", always), field<&R::H>("h", always),
                        field<&R::Hmin>("hmin", always), field<&R::Mime>("mime", always));
  }
};

// nativefmt.asset[].data
struct DataN {
  int64_t Type = 0;
  // Len is the only member here marked always.
  int64_t Len = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = DataN;
    return json::fields(field<&R::Type>("type"), field<&R::Len>("len", json::always));
  }
};

// Declared ahead because Video and Audio name Comp in their companion lists before Comp itself,
// which needs the complete Display below, can be defined.
struct Comp;

// placement.video, and the video of a native asset
struct Video {
  json::List<std::string> Mime;
  int64_t Ptype = 0;
  int64_t Pos = 0;
  int64_t Delay = 0;
  int64_t Skip = 0;
  int64_t Skipmin = 0;
  int64_t Skipafter = 0;
  json::List<int64_t> Playmethod;
  int64_t Playend = 0;
  json::List<int64_t> Api;
  json::List<int64_t> Ctype;
  int64_t W = 0;
  int64_t H = 0;
  int64_t Minbitr = 0;
  int64_t Maxbitr = 0;
  int64_t Mindur = 0;
  int64_t Maxdur = 0;
  int64_t MaxExtended = 0;
  json::List<int64_t> Delivery;
  int64_t Linear = 0;
  int64_t Boxing = 0;
  // Each entry is optional, so one list element may be empty while the rest carry a display.
  json::List<std::optional<openrtb3::Comp>> Comp;
  json::List<int64_t> Comptype;

  static constexpr auto json_fields() {
    using json::field;
    using R = Video;
    return json::fields(
        field<&R::Mime>("mime"), field<&R::Ptype>("ptype"), field<&R::Pos>("pos"),
        field<&R::Delay>("delay"), field<&R::Skip>("skip"), field<&R::Skipmin>("skipmin"),
        field<&R::Skipafter>("skipafter"), field<&R::Playmethod>("playmethod"),
        field<&R::Playend>("playend"), field<&R::Api>("api"), field<&R::Ctype>("ctype"),
        field<&R::W>("w"), field<&R::H>("h"), field<&R::Minbitr>("minbitr"),
        field<&R::Maxbitr>("maxbitr"), field<&R::Mindur>("mindur"), field<&R::Maxdur>("maxdur"),
        field<&R::MaxExtended>("maxextended"), field<&R::Delivery>("delivery"),
        field<&R::Linear>("linear"), field<&R::Boxing>("boxing"), field<&R::Comp>("comp"),
        field<&R::Comptype>("comptype"));
  }
};

// placement.audio; "playmethod" is a single value here, unlike the video's list.
struct Audio {
  json::List<std::string> Mime;
  int64_t Delay = 0;
  int64_t Skip = 0;
  int64_t Skipmin = 0;
  int64_t Skipafter = 0;
  int64_t Playmethod = 0;
  int64_t Feed = 0;
  int64_t Nvol = 0;
  json::List<int64_t> Api;
  json::List<int64_t> Ctype;
  int64_t Mindur = 0;
  int64_t Maxdur = 0;
  // MaxExtended and Maxext are separate members under "maxextended" and "maxext"; each is read and
  // written on its own and nothing here copies one into the other.
  int64_t MaxExtended = 0;
  int64_t Maxext = 0;
  int64_t Minbitr = 0;
  int64_t Maxbitr = 0;
  json::List<int64_t> Delivery;
  int64_t Maxseq = 0;
  json::List<std::optional<openrtb3::Comp>> Comp;
  json::List<int64_t> Comptype;

  static constexpr auto json_fields() {
    using json::field;
    using R = Audio;
    return json::fields(field<&R::Mime>("mime"), field<&R::Delay>("delay"), field<&R::Skip>("skip"),
                        field<&R::Skipmin>("skipmin"), field<&R::Skipafter>("skipafter"),
                        field<&R::Playmethod>("playmethod"), field<&R::Feed>("feed"),
                        field<&R::Nvol>("nvol"), field<&R::Api>("api"), field<&R::Ctype>("ctype"),
                        field<&R::Mindur>("mindur"), field<&R::Maxdur>("maxdur"),
                        field<&R::MaxExtended>("maxextended"), field<&R::Maxext>("maxext"),
                        field<&R::Minbitr>("minbitr"), field<&R::Maxbitr>("maxbitr"),
                        field<&R::Delivery>("delivery"), field<&R::Maxseq>("maxseq"),
                        field<&R::Comp>("comp"), field<&R::Comptype>("comptype"));
  }
};

// nativefmt.asset[]: a native asset request
struct Asset {
  // Id is always written, so an asset numbered 0 still carries "id"; Title, Img, Data and Video
  // are separate optionals and nothing here limits an asset to one of them.
  int64_t Id = 0;
  int64_t Req = 0;
  std::optional<openrtb3::Title> Title;
  std::optional<openrtb3::Img> Img;
  // DataN is this file's native data record, not the shared openrtb3::Data of audience.h.
  std::optional<DataN> Data;
  std::optional<openrtb3::Video> Video;

  static constexpr auto json_fields() {
    using json::field;
    using R = Asset;
    return json::fields(field<&R::Id>("id", json::always), field<&R::Req>("req"),
                        field<&R::Title>("title"), field<&R::Img>("img"), field<&R::Data>("data"),
                        field<&R::Video>("video"));
  }
};

// display.nativefmt; "asset" is null when there is no list
struct Nativefmt {
  json::List<std::optional<openrtb3::Asset>> Asset;

  static constexpr auto json_fields() {
    return json::fields(json::field<&Nativefmt::Asset>("asset", json::always));
  }
};

// placement.display, and the display of a companion ad
struct Display {
  // Ctype, Mimes, Displayfmt and Event are lists, each empty by default; only Nativefmt is a
  // single optional record.
  json::List<int64_t> Ctype;
  int64_t Ampren = 0;
  int64_t Instl = 0;
  json::List<std::string> Mimes;
  json::List<std::optional<openrtb3::Displayfmt>> Displayfmt;
  std::optional<openrtb3::Nativefmt> Nativefmt;
  json::List<std::optional<openrtb3::Event>> Event;

  static constexpr auto json_fields() {
    using json::field;
    using R = Display;
    return json::fields(field<&R::Ctype>("ctype"), field<&R::Ampren>("ampren"),
                        field<&R::Instl>("instl"), field<&R::Mimes>("mimes"),
                        field<&R::Displayfmt>("displayfmt"), field<&R::Nativefmt>("nativefmt"),
                        field<&R::Event>("event"));
  }
};

// video.comp[] and audio.comp[]: a companion ad
struct Comp {
  // A companion is only a display; the optional lets a Comp carry nothing at all.
  std::optional<openrtb3::Display> Display;

  static constexpr auto json_fields() {
    return json::fields(json::field<&Comp::Display>("display"));
  }
};

// item.spec.placement
struct Placement {
  // TagID travels as "tagid".
  std::string TagID;
  int64_t Curlx = 0;
  int64_t Secure = 0;
  std::optional<openrtb3::Display> Display;
  // Display, Video and Audio may all be set on one placement; nothing here makes them exclusive.
  std::optional<openrtb3::Video> Video;
  std::optional<openrtb3::Audio> Audio;

  static constexpr auto json_fields() {
    using json::field;
    using R = Placement;
    return json::fields(field<&R::TagID>("tagid"), field<&R::Curlx>("curlx"),
                        field<&R::Secure>("secure"), field<&R::Display>("display"),
                        field<&R::Video>("video"), field<&R::Audio>("audio"));
  }
};

// item.spec
struct Spec {
  // Carried with always, so a spec that lacks a placement still shows the "placement" key.
  std::optional<openrtb3::Placement> Placement;

  static constexpr auto json_fields() {
    return json::fields(json::field<&Spec::Placement>("placement", json::always));
  }
};

}  // namespace openrtb3
