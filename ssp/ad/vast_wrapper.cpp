/*
 * Writes the VAST wrapper as one string in document order: the ad id attribute, the AdSystem
 * label, two Impression URLs, the tag URI, then one Tracking element per kEvents entry. Each
 * Tracking element holds a tracking URL signed for the zone, the bidder and that event. The values
 * come in through VastWrapperValues, and only the tracking URLs are built here.
 */
#include "ssp/ad/vast_wrapper.h"

#include <iterator>

#include "platform/settings/settings.h"
#include "platform/xml/writer.h"
#include "ssp/ad/notice_urls.h"

namespace ad {

namespace {

// `attribute` is the VAST event name written into the XML, and `query` is the event passed to the
// tracking URL; the two differ only in case for the quartile events.
struct TrackedEvent {
  std::string_view attribute;
  std::string_view query;  // what the tracking route stores and the hourly count groups by
};

constexpr TrackedEvent kEvents[] = {
    {"start", "start"},
    {"firstQuartile", "firstquartile"},
    {"midpoint", "midpoint"},
    {"thirdQuartile", "thirdquartile"},
    {"complete", "complete"},
    {"pause", "pause"},
    {"mute", "mute"},
    {"fullscreen", "fullscreen"},
    {"unmute", "unmute"},
    {"creativeView", "creativeView"},
    {"acceptInvitation", "acceptInvitation"},
    {"rewind", "rewind"},
    {"resume", "resume"},
};

using xml::AppendCdata;

}  // namespace

std::string VastWrapperDocument(const VastWrapperValues& values) {
  std::string doc = "<VAST version=\"4.1\"><Ad id=\"";
  xml::AppendEscaped(doc, values.adid);
  // The adid is followed by a fixed suffix inside the same id attribute.
  doc += ":0.0-0\" >\n\t<Wrapper>\n\t\t<AdSystem>";
  AppendCdata(doc, settings::Get().label_word + " SSP Server Openrtb v3.0 & v2.5");
  doc += "</AdSystem>\n\t\t<Impression>\n\t\t\t";
  AppendCdata(doc, values.logurl);
  doc += "\n\t\t</Impression>\n\t\t<Impression>\n\t\t\t";
  AppendCdata(doc, values.burl);
  doc += "\n\t\t</Impression>\n\t\t<VASTAdTagURI>";
  AppendCdata(doc, values.vasturl);
  doc +=
      "</VASTAdTagURI>\n\t\t<Creatives>\n\t\t\t<Creative>\n\t\t\t\t<Linear>\n"
      "\t\t\t\t\t<Duration></Duration>\n\t\t\t\t\t<TrackingEvents>\n";
  // The last index picks the closing text of the final element; kEvents is non-empty, so the
  // subtraction cannot wrap.
  const size_t last = std::size(kEvents) - 1;
  for (size_t i = 0; i <= last; ++i) {
    doc += "\t\t\t\t\t\t<Tracking event=\"";
    doc += kEvents[i].attribute;
    doc += "\">";
    // Each call builds and signs one URL per event, 13 per document.
    AppendCdata(doc, VastTrackingURL(values.zoneid, values.bidder, kEvents[i].query));
    doc += i == last ? " </Tracking>\n" : "</Tracking>\n";  // the last one's text ends in a blank
  }
  doc +=
      "\t\t\t\t\t</TrackingEvents>\n\t\t\t\t</Linear>\n\t\t\t</Creative>\n\t\t</Creatives>\n"
      "\t</Wrapper>\n</Ad></VAST>";
  return doc;
}

}  // namespace ad
