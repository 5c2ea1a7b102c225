/*
 * Declares the records under a VAST <Creative>: the Linear bodies with their tracking, click and
 * media file parts, plus Icon and Companion, gathered by Creative and Creative4. In each
 * xml_fields list a member is an attribute, the element text (chardata) or a child element. Paths
 * such as TrackingEvents>Tracking step through a wrapping element that has no record of its own.
 * The 2.0/3.0 Linear reads one MediaFile straight through MediaFiles>MediaFile, while Linear4
 * keeps the whole <MediaFiles> record with its lists. Every leaf value is a std::string holding
 * the text as read, with no parsing into numbers or times.
 */
#pragma once

#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"
#include "platform/xml/fields.h"
#include "ssp/vastxmlstructs/name.h"
#include "ssp/vastxmlstructs/small_records.h"

// The creative part of a VAST document: linear ads with their media files, tracking events and
// icons, and companions.

namespace vastxmlstructs {

// <TrackingEvents><Tracking event="...">: the tracking URI
struct Tracking {
  // Key holds the event attribute and Value the element text: <Tracking event="start">U</Tracking>
  // gives Key "start" and Value "U".
  std::string Key;
  std::string Value;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Tracking;
    return json::fields(field<&R::Key>("Key", always), field<&R::Value>("Value", always));
  }
  static constexpr auto xml_fields() {
    using R = Tracking;
    // With omitempty, an empty Key writes no event attribute, and Value is written as the element
    // text.
    return xml::fields(xml::attr<&R::Key>("event", xml::omitempty), xml::chardata<&R::Value>());
  }
};

// <VideoClicks>
struct VideoClicks {
  // Only the text of <ClickThrough> is kept; other children of <VideoClicks> have no member.
  std::string ClickThrough;

  static constexpr auto json_fields() {
    using R = VideoClicks;
    return json::fields(json::field<&R::ClickThrough>("ClickThrough", json::always));
  }
  static constexpr auto xml_fields() {
    using R = VideoClicks;
    // omitempty leaves <ClickThrough> out when it is empty, so an empty VideoClicks is written
    // with no child.
    return xml::fields(xml::elem<&R::ClickThrough>("ClickThrough", xml::omitempty));
  }
};

// <MediaFile ...>: the media file URI
struct MediaFile {
  // Value is the element text, the media file URI; each of the other nine members is an attribute.
  std::string Value;
  std::string Delivery;
  // Numeric attributes stay text: bitrate="500" and width="640" become "500" and "640". A value
  // that is not a number passes through unchanged.
  std::string Bitrate;
  std::string Width;
  std::string Height;
  std::string MaxBitrate;
  std::string MinBitrate;
  std::string Type;
  // Flag attributes such as scalable="true" are kept as the text read, not as bools.
  std::string Scalable;
  std::string MaintainAspectRatio;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = MediaFile;
    return json::fields(field<&R::Value>("Value", always), field<&R::Delivery>("Delivery", always),
                        field<&R::Bitrate>("Bitrate", always), field<&R::Width>("Width", always),
                        field<&R::Height>("Height", always),
                        field<&R::MaxBitrate>("MaxBitrate", always),
                        field<&R::MinBitrate>("MinBitrate", always),
                        field<&R::Type>("Type", always), field<&R::Scalable>("Scalable", always),
                        field<&R::MaintainAspectRatio>("MaintainAspectRatio", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::omitempty;
    using R = MediaFile;
    // Every attribute is omitempty, so a MediaFile read without, say, width is written back
    // without width rather than with width="".
    return xml::fields(xml::chardata<&R::Value>(), attr<&R::Delivery>("delivery", omitempty),
                       attr<&R::Bitrate>("bitrate", omitempty), attr<&R::Width>("width", omitempty),
                       attr<&R::Height>("height", omitempty),
                       attr<&R::MaxBitrate>("maxBitrate", omitempty),
                       attr<&R::MinBitrate>("minBitrate", omitempty),
                       attr<&R::Type>("type", omitempty), attr<&R::Scalable>("scalable", omitempty),
                       attr<&R::MaintainAspectRatio>("maintainAspectRatio", omitempty));
  }
};

// <MediaFiles> of a 4.0 or 4.1 Linear
struct MediaFiles {
  // Optional: it stays nullopt unless <ClosedCaptionFiles> is present.
  std::optional<vastxmlstructs::ClosedCaptionFiles> ClosedCaptionFiles;
  json::List<vastxmlstructs::MediaFile> MediaFile;
  // One text value, not a list; omitempty leaves it out when it is empty.
  std::string InteractiveCreativeFile;
  // Each <Mezzanine> child becomes one TextElement item.
  json::List<vastxmlstructs::Mezzanine> Mezzanine;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = MediaFiles;
    return json::fields(field<&R::ClosedCaptionFiles>("ClosedCaptionFiles", always),
                        field<&R::MediaFile>("MediaFile", always),
                        field<&R::InteractiveCreativeFile>("InteractiveCreativeFile", always),
                        field<&R::Mezzanine>("Mezzanine", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = MediaFiles;
    return xml::fields(elem<&R::ClosedCaptionFiles>("ClosedCaptionFiles"),
                       elem<&R::MediaFile>("MediaFile"),
                       elem<&R::InteractiveCreativeFile>("InteractiveCreativeFile", xml::omitempty),
                       elem<&R::Mezzanine>("Mezzanine"));
  }
};

// <CompanionAds><Companion width="..." height="...">
struct Companion {
  // Width and height stay text, and omitempty drops each one when it is empty.
  std::string Width;
  std::string Height;
  // Not optional, so a Companion read without <StaticResource> still holds one with empty Key and
  // Value.
  vastxmlstructs::StaticResource StaticResource;
  vastxmlstructs::CompanionClickThrough CompanionClickThrough;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Companion;
    return json::fields(field<&R::Width>("Width", always), field<&R::Height>("Height", always),
                        field<&R::StaticResource>("StaticResource", always),
                        field<&R::CompanionClickThrough>("CompanionClickThrough", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::elem;
    using xml::omitempty;
    using R = Companion;
    return xml::fields(attr<&R::Width>("width", omitempty), attr<&R::Height>("height", omitempty),
                       elem<&R::StaticResource>("StaticResource"),
                       elem<&R::CompanionClickThrough>("CompanionClickThrough"));
  }
};

// <Icons><Icon ...>
struct Icon {
  // All eight attributes of <Icon> are text and omitempty, so positions such as xPosition="left"
  // or "10" are kept exactly as read.
  std::string Program;
  std::string Height;
  std::string Width;
  std::string XPosition;
  std::string YPosition;
  std::string ApiFramework;
  std::string Offset;
  std::string Duration;
  // StaticResource and HTMLResource are plain records, so an Icon holds at most one of each, and
  // an absent one stays empty rather than nullopt.
  vastxmlstructs::StaticResource StaticResource;
  vastxmlstructs::HTMLResource HTMLResource;
  // Read through IconClicks>IconClickThrough, so only the click-through inside <IconClicks> is
  // kept; it stays nullopt when absent.
  std::optional<vastxmlstructs::IconClickThrough> IconClicks;
  // One text value, not a list; omitempty drops it when it is empty.
  std::string IconViewTracking;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Icon;
    return json::fields(
        field<&R::Program>("Program", always), field<&R::Height>("Height", always),
        field<&R::Width>("Width", always), field<&R::XPosition>("XPosition", always),
        field<&R::YPosition>("YPosition", always), field<&R::ApiFramework>("ApiFramework", always),
        field<&R::Offset>("Offset", always), field<&R::Duration>("Duration", always),
        field<&R::StaticResource>("StaticResource", always),
        field<&R::HTMLResource>("HTMLResource", always),
        field<&R::IconClicks>("IconClicks", always),
        field<&R::IconViewTracking>("IconViewTracking", always));
  }
  static constexpr auto xml_fields() {
    using xml::attr;
    using xml::elem;
    using xml::omitempty;
    using R = Icon;
    return xml::fields(
        attr<&R::Program>("program", omitempty), attr<&R::Height>("height", omitempty),
        attr<&R::Width>("width", omitempty), attr<&R::XPosition>("xPosition", omitempty),
        attr<&R::YPosition>("yPosition", omitempty),
        attr<&R::ApiFramework>("apiFramework", omitempty), attr<&R::Offset>("offset", omitempty),
        attr<&R::Duration>("duration", omitempty), elem<&R::StaticResource>("StaticResource"),
        elem<&R::HTMLResource>("HTMLResource"), elem<&R::IconClicks>("IconClicks>IconClickThrough"),
        elem<&R::IconViewTracking>("IconViewTracking", omitempty));
  }
};

// <Linear skipoffset="..."> of 2.0 and 3.0: one media file
struct Linear {
  // The skipoffset attribute of <Linear> as text, such as "00:00:05"; no time is parsed from it.
  std::string Skipoffset;
  // The text of <Duration>, such as "00:00:30"; omitempty leaves the element out when it is empty.
  std::string Duration;
  // Read through TrackingEvents>Tracking, one item per <Tracking> element.
  json::List<vastxmlstructs::Tracking> TrackingEvents;
  vastxmlstructs::VideoClicks VideoClicks;
  // Named MediaFiles but typed MediaFile: the path MediaFiles>MediaFile reads the <MediaFile>
  // inside <MediaFiles> straight into this one record.
  vastxmlstructs::MediaFile MediaFiles;
  // Holds one Icon, reached through Icons>Icon, and stays nullopt when absent.
  std::optional<vastxmlstructs::Icon> Icons;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Linear;
    return json::fields(
        field<&R::Skipoffset>("Skipoffset", always), field<&R::Duration>("Duration", always),
        field<&R::TrackingEvents>("TrackingEvents", always),
        field<&R::VideoClicks>("VideoClicks", always), field<&R::MediaFiles>("MediaFiles", always),
        field<&R::Icons>("Icons", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using xml::omitempty;
    using R = Linear;
    return xml::fields(xml::attr<&R::Skipoffset>("skipoffset", omitempty),
                       elem<&R::Duration>("Duration", omitempty),
                       elem<&R::TrackingEvents>("TrackingEvents>Tracking"),
                       elem<&R::VideoClicks>("VideoClicks"),
                       elem<&R::MediaFiles>("MediaFiles>MediaFile"), elem<&R::Icons>("Icons>Icon"));
  }
};

// <Linear skipoffset="..."> of 4.0 and 4.1
struct Linear4 {
  std::string Skipoffset;
  std::string Duration;
  json::List<vastxmlstructs::Tracking> TrackingEvents;
  // Optional, unlike VideoClicks in Linear, so a Linear4 can tell a missing <VideoClicks> from an
  // empty one.
  std::optional<vastxmlstructs::VideoClicks> VideoClicks;
  // Here the <MediaFiles> element itself maps to a MediaFiles record, whose lists hold the
  // <MediaFile> and <Mezzanine> children.
  std::optional<vastxmlstructs::MediaFiles> MediaFiles;
  std::optional<vastxmlstructs::Icon> Icons;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Linear4;
    return json::fields(
        field<&R::Skipoffset>("Skipoffset", always), field<&R::Duration>("Duration", always),
        field<&R::TrackingEvents>("TrackingEvents", always),
        field<&R::VideoClicks>("VideoClicks", always), field<&R::MediaFiles>("MediaFiles", always),
        field<&R::Icons>("Icons", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using xml::omitempty;
    using R = Linear4;
    return xml::fields(xml::attr<&R::Skipoffset>("skipoffset", omitempty),
                       elem<&R::Duration>("Duration", omitempty),
                       elem<&R::TrackingEvents>("TrackingEvents>Tracking"),
                       elem<&R::VideoClicks>("VideoClicks"), elem<&R::MediaFiles>("MediaFiles"),
                       elem<&R::Icons>("Icons>Icon"));
  }
};

// <Creatives><Creative> of 2.0 and 3.0: one companion
struct Creative {
  // Each of Linear and CompanionAds stays nullopt when its element is absent, so a Creative may
  // hold either one, both, or neither.
  std::optional<vastxmlstructs::Linear> Linear;
  // Read through CompanionAds>Companion, so only the <Companion> inside <CompanionAds> is held.
  std::optional<vastxmlstructs::Companion> CompanionAds;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Creative;
    return json::fields(field<&R::Linear>("Linear", always),
                        field<&R::CompanionAds>("CompanionAds", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = Creative;
    return xml::fields(elem<&R::Linear>("Linear"),
                       elem<&R::CompanionAds>("CompanionAds>Companion"));
  }
};

// <Creatives><Creative> of 4.0 and 4.1
struct Creative4 {
  // Filled by xml::xmlname with the space and local name of the element as read; Creative has no
  // such member.
  Name XMLName;
  // Optional, so it stays nullopt when <UniversalAdId> is absent.
  std::optional<vastxmlstructs::UniversalAdId> UniversalAdId;
  std::optional<Linear4> Linear;
  std::optional<vastxmlstructs::Companion> CompanionAds;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Creative4;
    return json::fields(
        field<&R::XMLName>("XMLName", always), field<&R::UniversalAdId>("UniversalAdId", always),
        field<&R::Linear>("Linear", always), field<&R::CompanionAds>("CompanionAds", always));
  }
  static constexpr auto xml_fields() {
    using xml::elem;
    using R = Creative4;
    return xml::fields(xml::xmlname<&R::XMLName>(), elem<&R::UniversalAdId>("UniversalAdId"),
                       elem<&R::Linear>("Linear"),
                       elem<&R::CompanionAds>("CompanionAds>Companion"));
  }
};

}  // namespace vastxmlstructs
