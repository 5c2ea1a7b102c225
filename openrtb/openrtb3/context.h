/*
 * Declares the 3.0 context records, each a plain struct whose json_fields ties its members to wire
 * keys. Context gathers the regulation, restriction, site, user, device, app and out-of-home parts
 * as optionals, so each part can be absent, while the shared user and publisher records come from
 * the 2.5 declarations through audience.h. App reuses Inventory by embedding it rather than
 * nesting it, and Content hangs off Inventory, so an app's content sits in the same object as its
 * ID and name.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb3/audience.h"
#include "openrtb/openrtb3/codes.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

// The request's context: regulations, restrictions, the site or app, the user, the device and
// the out-of-home placement.

namespace openrtb3 {

// context.regs
struct Regulations {
  // Plain integers that are 0 when the key is missing, so a missing "gdpr" reads the same as an
  // explicit 0.
  int64_t GDPR = 0;
  int64_t Coppa = 0;
  // Member and key differ: the CCPA string travels as "us_privacy".
  std::string CCPA;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Regulations;
    return json::fields(field<&R::GDPR>("gdpr"), field<&R::Coppa>("coppa"),
                        field<&R::CCPA>("us_privacy"), field<&R::Ext>("ext"));
  }
};

// context.restrictions
struct Restrictions {
  int64_t Cattax = 0;
  json::List<std::string> Bcat;
  json::List<std::string> Badv;
  json::List<std::string> Bapp;
  json::List<int64_t> Battr;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Restrictions;
    return json::fields(field<&R::Cattax>("cattax"), field<&R::Bcat>("bcat"),
                        field<&R::Badv>("badv"), field<&R::Bapp>("bapp"), field<&R::Battr>("battr"),
                        field<&R::Ext>("ext"));
  }
};

// context.site; the 3.0 site has neither "keywords" nor "privacypolicy"
struct Site {
  std::string ID;
  std::string Name;
  json::List<std::string> Cat;
  json::List<std::string> PageCat;
  json::List<std::string> SecCat;
  std::string Domain;
  int64_t Mobile = 0;
  int64_t Amp = 0;
  std::string Page;
  std::string RefPage;
  // Optional, so a site without a publisher differs from one with an empty publisher record.
  std::optional<Publisher> Pub;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Site;
    // SecCat is written under "sectioncat" and RefPage under "ref"; the key strings, not the
    // member names, are what a bidder sees.
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Cat>("cat"),
                        field<&R::PageCat>("pagecat"), field<&R::SecCat>("sectioncat"),
                        field<&R::Domain>("domain"), field<&R::Mobile>("mobile"),
                        field<&R::Amp>("amp"), field<&R::Page>("page"), field<&R::RefPage>("ref"),
                        field<&R::Pub>("pub"), field<&R::Ext>("ext"));
  }
};

// inventory.content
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
  // Written as openrtb3::Producer because the member takes the type's own name; an unqualified
  // type name here would change meaning inside the class, which C++ does not allow.
  std::optional<openrtb3::Producer> Producer;
  std::string URL;
  json::List<std::string> Cat;
  // ProdQuality travels under the short key "prodq".
  int64_t ProdQuality = 0;
  int64_t VideoQuality = 0;
  // Typed as NumberOrString, which in 3.0 is an integer, so the member defaults to 0 and reads
  // only numbers.
  NumberOrString Context = 0;
  std::string ContentRating;
  std::string UserRating;
  int64_t QAGMediaRating = 0;
  std::string Keywords;
  int64_t LiveStream = 0;
  int64_t SourceRelationship = 0;
  int64_t Len = 0;
  std::string Language;
  int64_t Embeddable = 0;
  json::List<openrtb3::Data> Data;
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

// The part that the app begins with.
struct Inventory {
  // Inventory is both its own key map and, through App, part of another's, so a key added here
  // shows up in every app object.
  std::string ID;
  std::string Name;
  std::string Domain;
  json::List<std::string> Cat;
  json::List<std::string> SectionCat;
  json::List<std::string> PageCat;
  // Optional, unlike the other integers here, so an absent "privacypolicy" is told apart from 0.
  std::optional<int64_t> PrivacyPolicy;
  std::optional<openrtb3::Publisher> Publisher;
  std::optional<openrtb3::Content> Content;
  std::string Keywords;
  json::Raw Ext;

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

// context.app
struct App {
  // Held by value and embedded by json_fields, so its keys sit directly in the app object; an app
  // with inventory ID "a" and bundle "b" carries "id" and "bundle" side by side, with no nested
  // inventory key.
  openrtb3::Inventory Inventory;
  std::string Bundle;
  std::string StoreURL;
  std::string Ver;
  int64_t Paid = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = App;
    return json::fields(json::embed<&R::Inventory>(), field<&R::Bundle>("bundle"),
                        field<&R::StoreURL>("storeurl"), field<&R::Ver>("ver"),
                        field<&R::Paid>("paid"));
  }
};

// context.device; nothing fills "type"
struct Device {
  int64_t Type = 0;
  std::string UA;
  std::optional<openrtb3::Geo> Geo;
  int64_t DNT = 0;
  int64_t LMT = 0;
  std::string IP;
  std::string IPv6;
  int64_t DeviceType = 0;
  std::string Make;
  std::string Model;
  std::string OS;
  std::string OSVer;
  std::string HwVer;
  int64_t H = 0;
  int64_t W = 0;
  int64_t PPI = 0;
  // The only floating value in the device; the other members are integer codes or strings.
  double PxRatio = 0;
  int64_t JS = 0;
  int64_t GeoFetch = 0;
  std::string FlashVer;
  std::string Language;
  std::string Carrier;
  std::string MCCMNC;
  int64_t ConnType = 0;
  std::string IFA;
  std::string IDSHA1;
  std::string IDMD5;
  std::string PIDSHA1;
  std::string PIDMD5;
  std::string MacSHA1;
  std::string MacMD5;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Device;
    // Several keys differ from the members: OSVer is "osv", HwVer "hwv", ConnType
    // "connectiontype", and the ID hashes carry a "d" or "dp" prefix, as in "didsha1" and
    // "dpidmd5".
    return json::fields(
        field<&R::Type>("type"), field<&R::UA>("ua"), field<&R::Geo>("geo"), field<&R::DNT>("dnt"),
        field<&R::LMT>("lmt"), field<&R::IP>("ip"), field<&R::IPv6>("ipv6"),
        field<&R::DeviceType>("devicetype"), field<&R::Make>("make"), field<&R::Model>("model"),
        field<&R::OS>("os"), field<&R::OSVer>("osv"), field<&R::HwVer>("hwv"), field<&R::H>("h"),
        field<&R::W>("w"), field<&R::PPI>("ppi"), field<&R::PxRatio>("pxratio"),
        field<&R::JS>("js"), field<&R::GeoFetch>("geofetch"), field<&R::FlashVer>("flashver"),
        field<&R::Language>("language"), field<&R::Carrier>("carrier"), field<&R::MCCMNC>("mccmnc"),
        field<&R::ConnType>("connectiontype"), field<&R::IFA>("ifa"), field<&R::IDSHA1>("didsha1"),
        field<&R::IDMD5>("didmd5"), field<&R::PIDSHA1>("dpidsha1"), field<&R::PIDMD5>("dpidmd5"),
        field<&R::MacSHA1>("macsha1"), field<&R::MacMD5>("macmd5"), field<&R::Ext>("ext"));
  }
};

// context.dooh: a digital out-of-home placement
struct Dooh {
  // Dooh carries no Ext member, so it has no "ext" key.
  std::string ID;
  // The key is "pub" as in Site, while Inventory, and so App, uses "publisher".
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

// request.context; always written, as {} when nothing is known
struct Context {
  // A site and an app can both be set at once; nothing here makes them exclusive.
  std::optional<Regulations> Regs;
  std::optional<openrtb3::Restrictions> Restrictions;
  std::optional<openrtb3::Site> Site;
  std::optional<openrtb3::User> User;
  std::optional<openrtb3::Device> Device;
  std::optional<openrtb3::App> App;
  std::optional<openrtb3::Dooh> Dooh;

  static constexpr auto json_fields() {
    using json::field;
    using R = Context;
    return json::fields(field<&R::Regs>("regs"), field<&R::Restrictions>("restrictions"),
                        field<&R::Site>("site"), field<&R::User>("user"),
                        field<&R::Device>("device"), field<&R::App>("app"),
                        field<&R::Dooh>("dooh"));
  }
};

}  // namespace openrtb3
