#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "ssp/customapi/dsp.h"

namespace customapi {

// site.publisher, app.publisher, dooh.pub
struct Publisher {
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

// The part a site and an app embed. Their own members shadow all of it but "ext", so a decoded
// site holds at most its "ext" here and a decoded app nothing.
struct Inventory {
  std::string ID;
  std::string Name;
  std::string Domain;
  json::List<std::string> Cat;
  json::List<std::string> SectionCat;
  json::List<std::string> PageCat;
  std::optional<int64_t> PrivacyPolicy;
  std::optional<customapi::Publisher> Publisher;
  std::string Keywords;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Inventory;
    return json::fields(field<&R::ID>("id"), field<&R::Name>("name"), field<&R::Domain>("domain"),
                        field<&R::Cat>("cat"), field<&R::SectionCat>("sectioncat"),
                        field<&R::PageCat>("pagecat"), field<&R::PrivacyPolicy>("privacypolicy"),
                        field<&R::Publisher>("publisher"), field<&R::Keywords>("keywords"),
                        field<&R::Ext>("ext"));
  }
};

// site: "ext" lands in Inventory.Ext, and "ssp", "at", "ads_txt", "google" stand directly in the
// site object and land in the embedded Ext.
struct Site {
  customapi::Inventory Inventory;
  std::string ID;  // the zone id
  std::string Name;
  std::string Domain;
  json::List<std::string> Cat;
  json::List<std::string> SectionCat;
  json::List<std::string> PageCat;
  std::optional<int64_t> PrivacyPolicy;
  std::optional<customapi::Publisher> Publisher;
  std::string Keywords;
  customapi::Ext Ext;
  int64_t Amp = 0;
  std::string Page;
  std::string Ref;
  std::string Search;
  int64_t Mobile = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = Site;
    return json::fields(
        json::embed<&R::Inventory>(), field<&R::ID>("id"), field<&R::Name>("name"),
        field<&R::Domain>("domain"), field<&R::Cat>("cat"), field<&R::SectionCat>("sectioncat"),
        field<&R::PageCat>("pagecat"), field<&R::PrivacyPolicy>("privacypolicy"),
        field<&R::Publisher>("publisher"), field<&R::Keywords>("keywords"), json::embed<&R::Ext>(),
        field<&R::Amp>("amp"), field<&R::Page>("page"), field<&R::Ref>("ref"),
        field<&R::Search>("search"), field<&R::Mobile>("mobile"));
  }
};

// app: every key fills the app's own members; the embedded Inventory receives nothing.
struct App {
  customapi::Inventory Inventory;
  std::string ID;
  std::string Name;
  std::string Domain;
  json::List<std::string> Cat;
  json::List<std::string> SectionCat;
  json::List<std::string> PageCat;
  std::optional<int64_t> PrivacyPolicy;
  std::optional<customapi::Publisher> Publisher;
  std::string Keywords;
  json::Raw Ext;
  std::string Bundle;
  std::string StoreURL;
  std::string Ver;
  int64_t Paid = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = App;
    return json::fields(
        json::embed<&R::Inventory>(), field<&R::ID>("id"), field<&R::Name>("name"),
        field<&R::Domain>("domain"), field<&R::Cat>("cat"), field<&R::SectionCat>("sectioncat"),
        field<&R::PageCat>("pagecat"), field<&R::PrivacyPolicy>("privacypolicy"),
        field<&R::Publisher>("publisher"), field<&R::Keywords>("keywords"), field<&R::Ext>("ext"),
        field<&R::Bundle>("bundle"), field<&R::StoreURL>("storeurl"), field<&R::Ver>("ver"),
        field<&R::Paid>("paid"));
  }
};

}  // namespace customapi
