/*
 * Declares the leaf records that VAST bodies are built from: TextElement for text-only elements,
 * Key/Value records that pair one attribute with the element text, and small groups such as
 * UniversalAdId, ClosedCaptionFiles, ViewableImpression and AdVerifications. In the Key/Value
 * records, Key holds whichever single attribute that record's xml_fields names, so the same member
 * name stands for a different attribute in each record. The creative and body records embed these
 * by value, in lists or as optionals.
 */
#pragma once

#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "platform/xml/fields.h"
#include "ssp/vastxmlstructs/name.h"

// The leaf records of a VAST document. JSON (the record kept in Redis) writes every member under
// its own name, empty ones included; the XML form follows each record's xml_fields.

namespace vastxmlstructs {

// An element that holds text only, such as <Impression> or <Mezzanine>.
struct TextElement {
  // Value takes the element's text through chardata; the record has no member for attributes.
  std::string Value;

  static constexpr auto json_fields() {
    using R = TextElement;
    return json::fields(json::field<&R::Value>("Value", json::always));
  }
  static constexpr auto xml_fields() {
    using R = TextElement;
    return xml::fields(xml::chardata<&R::Value>());
  }
};

using Impression = TextElement;             // <Impression>: the impression URI
using HTMLResource = TextElement;           // <HTMLResource> of an Icon
using CompanionClickThrough = TextElement;  // <CompanionClickThrough>
using IconClickThrough = TextElement;       // <IconClicks><IconClickThrough>
using Mezzanine = TextElement;              // <MediaFiles><Mezzanine> of 4.0 and 4.1

// <AdSystem version="..."> of a 4.0 or 4.1 InLine
struct AdSystem {
  // Key holds the version attribute: <AdSystem version="4.1">X</AdSystem> gives Key "4.1" and
  // Value "X".
  std::string Key;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = AdSystem;
    return json::fields(field<&R::Key>("Key", always), field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using R = AdSystem;
    // With omitempty on version, an AdSystem with an empty Key is written as <AdSystem> with its
    // text and no attribute.
    return xml::fields(xml::attr<&R::Key>("version", xml::omitempty), xml::chardata<&R::Value>());
  }
};

// <Advertiser id="...">
struct Advertiser {
  // Key holds the id attribute of <Advertiser>, and Value holds its text.
  std::string Key;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Advertiser;
    return json::fields(field<&R::Key>("Key", always), field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using R = Advertiser;
    return xml::fields(xml::attr<&R::Key>("id", xml::omitempty), xml::chardata<&R::Value>());
  }
};

// <Category authority="...">
struct Category {
  // Key holds the authority attribute of <Category>, and Value holds its text.
  std::string Key;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Category;
    return json::fields(field<&R::Key>("Key", always), field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using R = Category;
    return xml::fields(xml::attr<&R::Key>("authority", xml::omitempty), xml::chardata<&R::Value>());
  }
};

// <Pricing model="..." currency="..."> of a 3.0 InLine: the price
struct Pricing {
  // Model and Currency are attributes of <Pricing>, kept as text such as "CPM" and "USD".
  std::string Model;
  std::string Currency;
  // The price as text, such as "2.50"; nothing parses it into a number.
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Pricing;
    return json::fields(field<&R::Model>("Model", always), field<&R::Currency>("Currency", always),
                        field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::omitempty;
    using R = Pricing;
    return xml::fields(attr<&R::Model>("model", omitempty),
                       attr<&R::Currency>("currency", omitempty), xml::chardata<&R::Value>());
  }
};

// <Pricing model="..." currency="..."> of 4.0 and 4.1: the price
struct Pricing4 {
  // Pricing4 matches Pricing member for member and in its XML mapping, but as a separate type a
  // change to one is not picked up by the other.
  std::string Model;
  std::string Currency;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Pricing4;
    return json::fields(field<&R::Model>("Model", always), field<&R::Currency>("Currency", always),
                        field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::omitempty;
    using R = Pricing4;
    return xml::fields(attr<&R::Model>("model", omitempty),
                       attr<&R::Currency>("currency", omitempty), xml::chardata<&R::Value>());
  }
};

// <StaticResource creativeType="...">: the resource URI
struct StaticResource {
  // Key holds the creativeType attribute, such as "image/png", and Value holds the resource URI.
  std::string Key;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = StaticResource;
    return json::fields(field<&R::Key>("Key", always), field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using R = StaticResource;
    return xml::fields(xml::attr<&R::Key>("creativeType", xml::omitempty),
                       xml::chardata<&R::Value>());
  }
};

// <UniversalAdId idRegistry="..." idValue="...">
struct UniversalAdId {
  // IdRegistry and IdValue are attributes, and Value is the element text; each attribute is
  // omitempty.
  std::string IdRegistry;
  std::string IdValue;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = UniversalAdId;
    return json::fields(field<&R::IdRegistry>("IdRegistry", always),
                        field<&R::IdValue>("IdValue", always), field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::omitempty;
    using R = UniversalAdId;
    return xml::fields(attr<&R::IdRegistry>("idRegistry", omitempty),
                       attr<&R::IdValue>("idValue", omitempty), xml::chardata<&R::Value>());
  }
};

// <ClosedCaptionFile type="..." language="...">: the caption file URI
struct ClosedCaptionFile {
  std::string Type;
  std::string Language;
  // The caption file URI as text; type and language are attributes kept as text.
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = ClosedCaptionFile;
    return json::fields(field<&R::Type>("Type", always), field<&R::Language>("Language", always),
                        field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::omitempty;
    using R = ClosedCaptionFile;
    return xml::fields(attr<&R::Type>("type", omitempty), attr<&R::Language>("language", omitempty),
                       xml::chardata<&R::Value>());
  }
};

// <ClosedCaptionFiles>
struct ClosedCaptionFiles {
  // One item per <ClosedCaptionFile> child.
  json::List<vastxmlstructs::ClosedCaptionFile> ClosedCaptionFile;

  static constexpr auto json_fields() {
    using R = ClosedCaptionFiles;
    return json::fields(json::field<&R::ClosedCaptionFile>("ClosedCaptionFile", json::always));
  }
  static constexpr auto xml_fields() {
    using R = ClosedCaptionFiles;
    return xml::fields(xml::elem<&R::ClosedCaptionFile>("ClosedCaptionFile"));
  }
};

// <ViewableImpression id="...">
struct ViewableImpression {
  // Id is the id attribute. Unlike the three elements, it carries no omitempty in xml_fields.
  std::string Id;
  // Each of these three is the text of one child element, held as a single string rather than a
  // list.
  std::string Viewable;
  std::string NotViewable;
  std::string ViewUndetermined;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = ViewableImpression;
    return json::fields(field<&R::Id>("Id", always), field<&R::Viewable>("Viewable", always),
                        field<&R::NotViewable>("NotViewable", always),
                        field<&R::ViewUndetermined>("ViewUndetermined", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using xml::omitempty;
    using R = ViewableImpression;
    return xml::fields(xml::attr<&R::Id>("id"), elem<&R::Viewable>("Viewable", omitempty),
                       elem<&R::NotViewable>("NotViewable", omitempty),
                       elem<&R::ViewUndetermined>("ViewUndetermined", omitempty));
  }
};

// <AdVerifications><Verification>
struct Verification {
  // Filled by xml::xmlname with the space and local name of the <Verification> element as read.
  Name XMLName;
  // Both resources are kept as the child element's text; attributes on those children have no
  // member.
  std::string JavaScriptResource;
  std::string FlashResource;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Verification;
    return json::fields(field<&R::XMLName>("XMLName", always),
                        field<&R::JavaScriptResource>("JavaScriptResource", always),
                        field<&R::FlashResource>("FlashResource", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using xml::omitempty;
    using R = Verification;
    return xml::fields(xml::xmlname<&R::XMLName>(),
                       elem<&R::JavaScriptResource>("JavaScriptResource", omitempty),
                       elem<&R::FlashResource>("FlashResource", omitempty));
  }
};

// <AdVerifications> of a 4.0 or 4.1 InLine
struct AdVerifications {
  // One item per <Verification> child of <AdVerifications>.
  json::List<vastxmlstructs::Verification> Verification;

  static constexpr auto json_fields() {
    using R = AdVerifications;
    return json::fields(json::field<&R::Verification>("Verification", json::always));
  }
  static constexpr auto xml_fields() {
    using R = AdVerifications;
    return xml::fields(xml::elem<&R::Verification>("Verification"));
  }
};

}  // namespace vastxmlstructs
