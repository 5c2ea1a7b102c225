#pragma once

#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/xml/fields.h"
#include "ssp/vastxmlstructs/bodies.h"
#include "ssp/vastxmlstructs/name.h"

// The eight VAST documents (2.0, 3.0, 4.0 and 4.1, each as InLine and as Wrapper), their <Ad>
// records, and VastTypes, the record of variants that the VAST store keeps in Redis.

namespace vastxmlstructs {

// <Ad> of a 2.0 InLine document
struct Ad {
  std::string Id;
  vastxmlstructs::InLine InLine;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Ad;
    return json::fields(field<&R::Id>("Id", always), field<&R::InLine>("InLine", always));
  }
  static constexpr auto xml_fields() {
    using R = Ad;
    return xml::fields(xml::attr<&R::Id>("id"), xml::elem<&R::InLine>("InLine"));
  }
};

// <Ad> of a 2.0 Wrapper document
struct WAd {
  std::string Id;
  vastxmlstructs::Wrapper Wrapper;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = WAd;
    return json::fields(field<&R::Id>("Id", always), field<&R::Wrapper>("Wrapper", always));
  }
  static constexpr auto xml_fields() {
    using R = WAd;
    return xml::fields(xml::attr<&R::Id>("id"), xml::elem<&R::Wrapper>("Wrapper"));
  }
};

// <Ad> of a 3.0 InLine document
struct Ad3 {
  std::string Id;
  InLine3 InLine;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Ad3;
    return json::fields(field<&R::Id>("Id", always), field<&R::InLine>("InLine", always));
  }
  static constexpr auto xml_fields() {
    using R = Ad3;
    return xml::fields(xml::attr<&R::Id>("id"), xml::elem<&R::InLine>("InLine"));
  }
};

// <Ad> of a 3.0 Wrapper document
struct WAd3 {
  std::string Id;
  vastxmlstructs::Wrapper Wrapper;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = WAd3;
    return json::fields(field<&R::Id>("Id", always), field<&R::Wrapper>("Wrapper", always));
  }
  static constexpr auto xml_fields() {
    using R = WAd3;
    return xml::fields(xml::attr<&R::Id>("id"), xml::elem<&R::Wrapper>("Wrapper"));
  }
};

// <Ad> of a 4.0 InLine document
struct Ad4 {
  std::string Id;
  std::string ConditionalAd;
  InLine4 InLine;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Ad4;
    return json::fields(field<&R::Id>("Id", always),
                        field<&R::ConditionalAd>("ConditionalAd", always),
                        field<&R::InLine>("InLine", always));
  }
  static constexpr auto xml_fields() {
    using R = Ad4;
    return xml::fields(xml::attr<&R::Id>("id"), xml::attr<&R::ConditionalAd>("conditionalAd"),
                       xml::elem<&R::InLine>("InLine"));
  }
};

// <Ad> of a 4.0 Wrapper document
struct WAd4 {
  std::string Id;
  std::string ConditionalAd;
  Wrapper4 Wrapper;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = WAd4;
    return json::fields(field<&R::Id>("Id", always),
                        field<&R::ConditionalAd>("ConditionalAd", always),
                        field<&R::Wrapper>("Wrapper", always));
  }
  static constexpr auto xml_fields() {
    using R = WAd4;
    return xml::fields(xml::attr<&R::Id>("id"), xml::attr<&R::ConditionalAd>("conditionalAd"),
                       xml::elem<&R::Wrapper>("Wrapper"));
  }
};

// <Ad> of a 4.1 InLine document
struct Ad41 {
  std::string Id;
  std::string AdType;
  InLine41 InLine;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Ad41;
    return json::fields(field<&R::Id>("Id", always), field<&R::AdType>("AdType", always),
                        field<&R::InLine>("InLine", always));
  }
  static constexpr auto xml_fields() {
    using R = Ad41;
    return xml::fields(xml::attr<&R::Id>("id"), xml::attr<&R::AdType>("adType"),
                       xml::elem<&R::InLine>("InLine"));
  }
};

// <Ad> of a 4.1 Wrapper document
struct WAd41 {
  std::string Id;
  std::string ConditionalAd;
  Wrapper41 Wrapper;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = WAd41;
    return json::fields(field<&R::Id>("Id", always),
                        field<&R::ConditionalAd>("ConditionalAd", always),
                        field<&R::Wrapper>("Wrapper", always));
  }
  static constexpr auto xml_fields() {
    using R = WAd41;
    return xml::fields(xml::attr<&R::Id>("id"), xml::attr<&R::ConditionalAd>("conditionalAd"),
                       xml::elem<&R::Wrapper>("Wrapper"));
  }
};

// The shape all eight documents share; each is written as the root element <VAST version="...">.
template <class AdRecord>
struct VastDocument {
  Name XMLName;
  // Meant for a declaration of the XML Schema instance namespace; reading never fills it.
  std::string Xmlnsxsi;
  std::string Version;
  AdRecord Ad;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = VastDocument;
    return json::fields(field<&R::XMLName>("XMLName", always),
                        field<&R::Xmlnsxsi>("Xmlnsxsi", always),
                        field<&R::Version>("Version", always), field<&R::Ad>("Ad", always));
  }
  static constexpr auto xml_fields() {
    using R = VastDocument;
    return xml::fields(xml::xmlname<&R::XMLName>(),
                       xml::attr<&R::Xmlnsxsi>("xmlns:xsi", xml::omitempty | xml::writeonly),
                       xml::attr<&R::Version>("version"), xml::elem<&R::Ad>("Ad"));
  }
};

// VAST2: a VAST 2.0 InLine document
struct VAST2 : VastDocument<Ad> {};
// WVAST2: a VAST 2.0 Wrapper document
struct WVAST2 : VastDocument<WAd> {};
// VAST3: a VAST 3.0 InLine document
struct VAST3 : VastDocument<Ad3> {};
// WVAST3: a VAST 3.0 Wrapper document
struct WVAST3 : VastDocument<WAd3> {};
// VAST4: a VAST 4.0 InLine document
struct VAST4 : VastDocument<Ad4> {};
// WVAST4: a VAST 4.0 Wrapper document
struct WVAST4 : VastDocument<WAd4> {};
// VAST41: a VAST 4.1 InLine document
struct VAST41 : VastDocument<Ad41> {};
// WVAST41: a VAST 4.1 Wrapper document
struct WVAST41 : VastDocument<WAd41> {};

// The record of variants: at most one member is present, the document as the bidder sent it.
struct VastTypes {
  std::optional<vastxmlstructs::VAST2> VAST2;
  std::optional<vastxmlstructs::WVAST2> WVAST2;
  std::optional<vastxmlstructs::VAST3> VAST3;
  std::optional<vastxmlstructs::WVAST3> WVAST3;
  std::optional<vastxmlstructs::VAST4> VAST4;
  std::optional<vastxmlstructs::WVAST4> WVAST4;
  std::optional<vastxmlstructs::VAST41> VAST41;
  std::optional<vastxmlstructs::WVAST41> WVAST41;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = VastTypes;
    return json::fields(field<&R::VAST2>("VAST2", always), field<&R::WVAST2>("WVAST2", always),
                        field<&R::VAST3>("VAST3", always), field<&R::WVAST3>("WVAST3", always),
                        field<&R::VAST4>("VAST4", always), field<&R::WVAST4>("WVAST4", always),
                        field<&R::VAST41>("VAST41", always), field<&R::WVAST41>("WVAST41", always));
  }
};

}  // namespace vastxmlstructs
