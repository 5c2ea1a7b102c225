/*
 * Declares the body records an <Ad> nests, one per VAST version and kind. Each record lists its
 * members twice: json_fields for the JSON record and xml_fields for the XML form. The JSON keys
 * repeat the member names. The XML list maps each member to a child element, an attribute, or a
 * nested path such as Creatives>Creative. The 2.0 and 3.0 bodies hold Creative items, while the
 * 4.0 and 4.1 bodies hold Creative4 and Pricing4. The records carry no logic or shared state
 * beyond their members.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "platform/xml/fields.h"
#include "ssp/vastxmlstructs/creatives.h"
#include "ssp/vastxmlstructs/small_records.h"

// The bodies of an ad: <InLine> and <Wrapper> per VAST version. The InLine bodies of 4.0 and 4.1
// carry the ad system as a record with a version attribute, the Wrapper bodies as plain text.

namespace vastxmlstructs {

// <InLine> of 2.0
struct InLine {
  // AdSystem is plain text here, so a version attribute on the 2.0 <AdSystem> has no member to go
  // to.
  std::string AdSystem;
  std::string AdTitle;
  // Each <Impression> child becomes one list item, a TextElement whose Value is that element's
  // text.
  json::List<vastxmlstructs::Impression> Impression;
  // Only the <Creative> children of <Creatives> are held; the <Creatives> element itself has no
  // record of its own.
  json::List<vastxmlstructs::Creative> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = InLine;
    // The JSON and XML lists have to name the same members; a member added to the struct but left
    // out of one list is not carried by that form.
    return json::fields(
        field<&R::AdSystem>("AdSystem", always), field<&R::AdTitle>("AdTitle", always),
        field<&R::Impression>("Impression", always), field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = InLine;
    // The path Creatives>Creative reads each <Creative> inside <Creatives> as one Creatives item,
    // and writes the items back nested the same way.
    return xml::fields(elem<&R::AdSystem>("AdSystem"), elem<&R::AdTitle>("AdTitle"),
                       elem<&R::Impression>("Impression"),
                       elem<&R::Creatives>("Creatives>Creative"));
  }
};

// <InLine> of 3.0
struct InLine3 {
  std::string AdSystem;
  std::string AdTitle;
  // Pricing is a plain member, not an optional, so an InLine3 read without <Pricing> still holds a
  // Pricing whose Model, Currency and Value are empty.
  vastxmlstructs::Pricing Pricing;
  json::List<vastxmlstructs::Impression> Impression;
  json::List<vastxmlstructs::Creative> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = InLine3;
    return json::fields(
        field<&R::AdSystem>("AdSystem", always), field<&R::AdTitle>("AdTitle", always),
        field<&R::Pricing>("Pricing", always), field<&R::Impression>("Impression", always),
        field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = InLine3;
    return xml::fields(elem<&R::AdSystem>("AdSystem"), elem<&R::AdTitle>("AdTitle"),
                       elem<&R::Pricing>("Pricing"), elem<&R::Impression>("Impression"),
                       elem<&R::Creatives>("Creatives>Creative"));
  }
};

// <Wrapper> of 2.0 and 3.0
struct Wrapper {
  std::string AdSystem;
  std::string AdTitle;
  json::List<vastxmlstructs::Impression> Impression;
  // Holds the text of <VASTAdTagURI> as read; nothing here checks its form.
  std::string VASTAdTagURI;
  // The wrapper reuses the 2.0/3.0 Creative, so each of its creatives holds at most one Linear and
  // one Companion.
  json::List<vastxmlstructs::Creative> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Wrapper;
    return json::fields(
        field<&R::AdSystem>("AdSystem", always), field<&R::AdTitle>("AdTitle", always),
        field<&R::Impression>("Impression", always),
        field<&R::VASTAdTagURI>("VASTAdTagURI", always), field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = Wrapper;
    return xml::fields(elem<&R::AdSystem>("AdSystem"), elem<&R::AdTitle>("AdTitle"),
                       elem<&R::Impression>("Impression"), elem<&R::VASTAdTagURI>("VASTAdTagURI"),
                       elem<&R::Creatives>("Creatives>Creative"));
  }
};

// <InLine> of 4.0
struct InLine4 {
  // A record, so <AdSystem version="4.0">X</AdSystem> fills Key with "4.0" and Value with "X"
  // instead of dropping the attribute.
  vastxmlstructs::AdSystem AdSystem;
  // Error holds one string, not a list, unlike Impression and Category.
  std::string Error;
  std::string AdTitle;
  // Optional, so an absent <AdVerifications> stays nullopt, while a present element with no
  // children gives a record with an empty Verification list.
  std::optional<vastxmlstructs::AdVerifications> AdVerifications;
  std::optional<vastxmlstructs::ViewableImpression> ViewableImpression;
  // A list of Category records, so each <Category> keeps its own authority attribute in Key next
  // to its text.
  json::List<vastxmlstructs::Category> Category;
  Pricing4 Pricing;
  json::List<vastxmlstructs::Impression> Impression;
  // Creative4 items take a Linear4, whose MediaFiles record can list several media files, unlike
  // the single MediaFile of the 2.0/3.0 Linear.
  json::List<Creative4> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = InLine4;
    return json::fields(
        field<&R::AdSystem>("AdSystem", always), field<&R::Error>("Error", always),
        field<&R::AdTitle>("AdTitle", always),
        field<&R::AdVerifications>("AdVerifications", always),
        field<&R::ViewableImpression>("ViewableImpression", always),
        field<&R::Category>("Category", always), field<&R::Pricing>("Pricing", always),
        field<&R::Impression>("Impression", always), field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = InLine4;
    return xml::fields(elem<&R::AdSystem>("AdSystem"), elem<&R::Error>("Error"),
                       elem<&R::AdTitle>("AdTitle"), elem<&R::AdVerifications>("AdVerifications"),
                       elem<&R::ViewableImpression>("ViewableImpression"),
                       elem<&R::Category>("Category"), elem<&R::Pricing>("Pricing"),
                       elem<&R::Impression>("Impression"),
                       elem<&R::Creatives>("Creatives>Creative"));
  }
};

// <InLine> of 4.1
struct InLine41 {
  vastxmlstructs::AdSystem AdSystem;
  std::string AdServingId;
  // Advertiser is a record: the id attribute goes to Key and the element text to Value.
  vastxmlstructs::Advertiser Advertiser;
  std::string Description;
  // Expires is kept as text with no date parsing. In xml_fields it is the only omitempty member,
  // so an empty Expires is left out of written XML while the JSON record still carries it.
  std::string Expires;
  std::string Error;
  std::string AdTitle;
  std::optional<vastxmlstructs::AdVerifications> AdVerifications;
  std::optional<vastxmlstructs::ViewableImpression> ViewableImpression;
  json::List<vastxmlstructs::Category> Category;
  Pricing4 Pricing;
  json::List<vastxmlstructs::Impression> Impression;
  json::List<Creative4> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = InLine41;
    return json::fields(
        field<&R::AdSystem>("AdSystem", always), field<&R::AdServingId>("AdServingId", always),
        field<&R::Advertiser>("Advertiser", always), field<&R::Description>("Description", always),
        field<&R::Expires>("Expires", always), field<&R::Error>("Error", always),
        field<&R::AdTitle>("AdTitle", always),
        field<&R::AdVerifications>("AdVerifications", always),
        field<&R::ViewableImpression>("ViewableImpression", always),
        field<&R::Category>("Category", always), field<&R::Pricing>("Pricing", always),
        field<&R::Impression>("Impression", always), field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = InLine41;
    return xml::fields(elem<&R::AdSystem>("AdSystem"), elem<&R::AdServingId>("AdServingId"),
                       elem<&R::Advertiser>("Advertiser"), elem<&R::Description>("Description"),
                       elem<&R::Expires>("Expires", xml::omitempty), elem<&R::Error>("Error"),
                       elem<&R::AdTitle>("AdTitle"), elem<&R::AdVerifications>("AdVerifications"),
                       elem<&R::ViewableImpression>("ViewableImpression"),
                       elem<&R::Category>("Category"), elem<&R::Pricing>("Pricing"),
                       elem<&R::Impression>("Impression"),
                       elem<&R::Creatives>("Creatives>Creative"));
  }
};

// <Wrapper fallbackOnNoAd="..." allowMultipleAds="..." followAdditionalWrappers="..."> of 4.0
struct Wrapper4 {
  // The three wrapper flags are attributes of <Wrapper> itself, kept as raw text:
  // fallbackOnNoAd="true" gives FallbackOnNoAd the string "true", and nothing turns it into a
  // bool.
  std::string FallbackOnNoAd;
  std::string AllowMultipleAds;
  std::string FollowAdditionalWrappers;
  // Plain text, unlike the AdSystem record of InLine4, so a version attribute on the wrapper's
  // <AdSystem> is not kept.
  std::string AdSystem;
  std::string Error;
  std::optional<vastxmlstructs::ViewableImpression> ViewableImpression;
  Pricing4 Pricing;
  json::List<vastxmlstructs::Impression> Impression;
  std::string VASTAdTagURI;
  json::List<Creative4> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Wrapper4;
    return json::fields(
        field<&R::FallbackOnNoAd>("FallbackOnNoAd", always),
        field<&R::AllowMultipleAds>("AllowMultipleAds", always),
        field<&R::FollowAdditionalWrappers>("FollowAdditionalWrappers", always),
        field<&R::AdSystem>("AdSystem", always), field<&R::Error>("Error", always),
        field<&R::ViewableImpression>("ViewableImpression", always),
        field<&R::Pricing>("Pricing", always), field<&R::Impression>("Impression", always),
        field<&R::VASTAdTagURI>("VASTAdTagURI", always), field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::elem;
    using R = Wrapper4;
    // The attr entries read from the <Wrapper> element itself, and the elem entries read from its
    // children.
    return xml::fields(
        attr<&R::FallbackOnNoAd>("fallbackOnNoAd"), attr<&R::AllowMultipleAds>("allowMultipleAds"),
        attr<&R::FollowAdditionalWrappers>("followAdditionalWrappers"),
        elem<&R::AdSystem>("AdSystem"), elem<&R::Error>("Error"),
        elem<&R::ViewableImpression>("ViewableImpression"), elem<&R::Pricing>("Pricing"),
        elem<&R::Impression>("Impression"), elem<&R::VASTAdTagURI>("VASTAdTagURI"),
        elem<&R::Creatives>("Creatives>Creative"));
  }
};

// <Wrapper fallbackOnNoAd="..." allowMultipleAds="..." followAdditionalWrappers="..."> of 4.1
struct Wrapper41 {
  std::string FallbackOnNoAd;
  std::string AllowMultipleAds;
  std::string FollowAdditionalWrappers;
  std::string AdSystem;
  std::string AdServingId;
  vastxmlstructs::Advertiser Advertiser;
  std::string Description;
  // As in InLine41, only the XML form drops an empty Expires; the JSON record keeps it.
  std::string Expires;
  std::optional<vastxmlstructs::ViewableImpression> ViewableImpression;
  Pricing4 Pricing;
  json::List<vastxmlstructs::Impression> Impression;
  std::string VASTAdTagURI;
  json::List<Creative4> Creatives;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Wrapper41;
    return json::fields(
        field<&R::FallbackOnNoAd>("FallbackOnNoAd", always),
        field<&R::AllowMultipleAds>("AllowMultipleAds", always),
        field<&R::FollowAdditionalWrappers>("FollowAdditionalWrappers", always),
        field<&R::AdSystem>("AdSystem", always), field<&R::AdServingId>("AdServingId", always),
        field<&R::Advertiser>("Advertiser", always), field<&R::Description>("Description", always),
        field<&R::Expires>("Expires", always),
        field<&R::ViewableImpression>("ViewableImpression", always),
        field<&R::Pricing>("Pricing", always), field<&R::Impression>("Impression", always),
        field<&R::VASTAdTagURI>("VASTAdTagURI", always), field<&R::Creatives>("Creatives", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::elem;
    using R = Wrapper41;
    // Uses the same three attributes as Wrapper4. The 4.1 members AdServingId, Advertiser,
    // Description and Expires sit between AdSystem and ViewableImpression.
    return xml::fields(
        attr<&R::FallbackOnNoAd>("fallbackOnNoAd"), attr<&R::AllowMultipleAds>("allowMultipleAds"),
        attr<&R::FollowAdditionalWrappers>("followAdditionalWrappers"),
        elem<&R::AdSystem>("AdSystem"), elem<&R::AdServingId>("AdServingId"),
        elem<&R::Advertiser>("Advertiser"), elem<&R::Description>("Description"),
        elem<&R::Expires>("Expires", xml::omitempty),
        elem<&R::ViewableImpression>("ViewableImpression"), elem<&R::Pricing>("Pricing"),
        elem<&R::Impression>("Impression"), elem<&R::VASTAdTagURI>("VASTAdTagURI"),
        elem<&R::Creatives>("Creatives>Creative"));
  }
};

}  // namespace vastxmlstructs
