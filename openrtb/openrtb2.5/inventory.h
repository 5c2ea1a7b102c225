/*
 * Describes where an impression is shown, a site or an app, together with the publisher, content
 * and audience data records they carry. Site and App each embed one Inventory that holds the
 * members they share, and both forward GetPrivacyPolicy to it. Content may name a Producer and a
 * list of Data, and each Data holds Segment entries; User in bidrequest.h reuses the same Data.
 * Content's context goes through NumberOrString, so peers may send it quoted or bare.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb2.5/numbers.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// user.data[].segment[], site.content.data[].segment[]
struct Segment {
  std::string ID;
  std::string Name;
  std::string Value;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Segment;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Value>("value"),
                        field<&R::Ext>("ext"));
  }
};

// user.data[], site.content.data[]
struct Data {
  std::string ID;
  std::string Name;
  json::List<openrtb::Segment> Segment;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Data;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Segment>("segment"),
                        field<&R::Ext>("ext"));
  }
};

// site.publisher, app.publisher
struct Publisher {
  // Publisher and Producer have the same members and keys but are separate types, so neither one
  // converts to the other.
  std::string ID;
  std::string Name;
  json::List<std::string> Cat;
  std::string Domain;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Publisher;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Cat>("cat"),
                        field<&R::Domain>("domain"), field<&R::Ext>("ext"));
  }
};

// site.content.producer
struct Producer {
  std::string ID;
  std::string Name;
  json::List<std::string> Cat;
  std::string Domain;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Producer;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Cat>("cat"),
                        field<&R::Domain>("domain"), field<&R::Ext>("ext"));
  }
};

// site.content, app.content
struct Content {
  std::string ID;
  int64_t Episode = 0;
  std::string Title;
  std::string Series;
  std::string Season;
  std::string Artist;
  std::string Genre;
  std::string Album;
  std::string ISRC;
  std::optional<openrtb::Producer> Producer;
  std::string URL;
  json::List<std::string> Cat;
  // The key is the short prodq, while VideoQuality keeps the long key videoquality.
  int64_t ProdQuality = 0;
  int64_t VideoQuality = 0;
  // This reads either 3 or "3" and writes 3; a Context of 0 counts as empty to its codec.
  NumberOrString Context;
  std::string ContentRating;
  std::string UserRating;
  int64_t QAGMediaRating = 0;
  std::string Keywords;
  int64_t LiveStream = 0;
  int64_t SourceRelationship = 0;
  int64_t Len = 0;
  std::string Language;
  int64_t Embeddable = 0;
  json::List<openrtb::Data> Data;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Content;
    return json::fields(
        field<&R::ID>("id"), field<&R::Episode>("episode"), field<&R::Title>("title"),
        field<&R::Series>("series"), field<&R::Season>("season"), field<&R::Artist>("artist"),
        field<&R::Genre>("genre"), field<&R::Album>("album"), field<&R::ISRC>("isrc"),
        field<&R::Producer>("producer"), field<&R::URL>("url"), field<&R::Cat>("cat"),
        field<&R::ProdQuality>("prodq"), field<&R::VideoQuality>("videoquality"),
        field<&R::Context>("context"), field<&R::ContentRating>("contentrating"),
        field<&R::UserRating>("userrating"), field<&R::QAGMediaRating>("qagmediarating"),
        field<&R::Keywords>("keywords"), field<&R::LiveStream>("livestream"),
        field<&R::SourceRelationship>("sourcerelationship"), field<&R::Len>("len"),
        field<&R::Language>("language"), field<&R::Embeddable>("embeddable"),
        field<&R::Data>("data"), field<&R::Ext>("ext"));
  }
};

// The members that a site and an app share; both embed it first.
struct Inventory {
  std::string ID;
  std::string Name;
  std::string Domain;
  json::List<std::string> Cat;
  json::List<std::string> SectionCat;
  json::List<std::string> PageCat;
  // It is optional so that an explicit 0 stays apart from a missing key; read it through
  // GetPrivacyPolicy to get the default of 1.
  std::optional<int64_t> PrivacyPolicy;
  std::optional<openrtb::Publisher> Publisher;
  std::optional<openrtb::Content> Content;
  std::string Keywords;
  json::Raw Ext;

  // 1 when "privacypolicy" is absent.
  int64_t GetPrivacyPolicy() const;

  static constexpr auto json_fields() {
    using json::field;
    using R = Inventory;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Domain>("domain"),
                        field<&R::Cat>("cat"), field<&R::SectionCat>("sectioncat"),
                        field<&R::PageCat>("pagecat"), field<&R::PrivacyPolicy>("privacypolicy"),
                        field<&R::Publisher>("publisher"), field<&R::Content>("content"),
                        field<&R::Keywords>("keywords"), field<&R::Ext>("ext"));
  }
};

// site
struct Site {
  // The member is embedded, not nested, so its keys such as id, name and publisher sit directly in
  // the site object next to amp and page.
  openrtb::Inventory Inventory;
  int64_t Amp = 0;
  std::string Page;
  std::string Ref;
  std::string Search;
  int64_t Mobile = 0;

  // This forwards to the embedded Inventory, so a site with no privacypolicy key returns 1.
  int64_t GetPrivacyPolicy() const { return Inventory.GetPrivacyPolicy(); }

  static constexpr auto json_fields() {
    using json::field;
    using R = Site;
    return json::fields(json::embed<&R::Inventory>(), field<&R::Amp>("amp"),
                        field<&R::Page>("page"), field<&R::Ref>("ref"), field<&R::Search>("search"),
                        field<&R::Mobile>("mobile"));
  }
};

// app
struct App {
  // As in Site, the shared members live here and their keys appear directly in the app object.
  openrtb::Inventory Inventory;
  std::string Bundle;
  std::string StoreURL;
  std::string Ver;
  int64_t Paid = 0;

  int64_t GetPrivacyPolicy() const { return Inventory.GetPrivacyPolicy(); }

  static constexpr auto json_fields() {
    using json::field;
    using R = App;
    return json::fields(json::embed<&R::Inventory>(), field<&R::Bundle>("bundle"),
                        field<&R::StoreURL>("storeurl"), field<&R::Ver>("ver"),
                        field<&R::Paid>("paid"));
  }
};

}  // namespace openrtb
