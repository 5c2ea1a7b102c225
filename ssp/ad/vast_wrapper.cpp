#include "ssp/ad/vast_wrapper.h"

#include <iterator>

#include "platform/json/utf8.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_urls.h"

namespace ad {

namespace {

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

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// True when the UTF-8 sequence `seq` encodes a character XML 1.0 allows.
bool XmlChar(std::string_view seq) {
  const auto c = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1) {
    return c >= 0x20 || c == '\t' || c == '\n' || c == '\r';
  }
  // U+FFFE and U+FFFF are the only non-characters of the valid sequences that XML refuses.
  return !(seq.size() == 3 && c == 0xEF && static_cast<unsigned char>(seq[1]) == 0xBF &&
           static_cast<unsigned char>(seq[2]) >= 0xBE);
}

// The reference standing for an ASCII character inside an attribute value; empty when the
// character stands as it is.
std::string_view AttributeReference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '"':
      return "&#34;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    case '\r':
      return "&#xD;";
    default:
      return {};
  }
}

// Appends `text` with every byte or sequence that XML 1.0 cannot hold (control characters,
// U+FFFE, U+FFFF, bytes that are no UTF-8) replaced by U+FFFD, and in an attribute value the
// characters that would end or reshape it escaped. Plain runs are copied whole.
void AppendXmlText(std::string& out, std::string_view text, bool attribute) {
  size_t run = 0;  // start of the run not yet copied
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::string_view reference = attribute ? AttributeReference(text[i]) : "";
    if (c >= 0x20 && c < 0x80 && reference.empty()) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    const size_t n = json::ValidUtf8SequenceLength(text, i);
    if (!reference.empty()) {
      out += reference;
    } else if (n == 0 || !XmlChar(text.substr(i, n))) {
      out += kReplacement;
    } else {
      out += text.substr(i, n);
    }
    i += n == 0 ? 1 : n;
    run = i;
  }
  out.append(text, run, std::string_view::npos);
}

// A CDATA section holding `text`; a "]]>" inside is split across two sections.
void AppendCdata(std::string& out, std::string_view text) {
  out += "<![CDATA[";
  for (size_t end = text.find("]]>"); end != std::string_view::npos; end = text.find("]]>")) {
    AppendXmlText(out, text.substr(0, end + 2), false);
    out += "]]><![CDATA[";
    text.remove_prefix(end + 2);
  }
  AppendXmlText(out, text, false);
  out += "]]>";
}

void AppendAttributeValue(std::string& out, std::string_view text) {
  AppendXmlText(out, text, true);
}

}  // namespace

std::string VastWrapperDocument(const VastWrapperValues& values) {
  std::string doc = "<VAST version=\"4.1\"><Ad id=\"";
  AppendAttributeValue(doc, values.adid);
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
  const size_t last = std::size(kEvents) - 1;
  for (size_t i = 0; i <= last; ++i) {
    doc += "\t\t\t\t\t\t<Tracking event=\"";
    doc += kEvents[i].attribute;
    doc += "\">";
    AppendCdata(doc, VastTrackingURL(values.zoneid, values.bidder, kEvents[i].query));
    doc += i == last ? " </Tracking>\n" : "</Tracking>\n";  // the last one's text ends in a blank
  }
  doc +=
      "\t\t\t\t\t</TrackingEvents>\n\t\t\t\t</Linear>\n\t\t\t</Creative>\n\t\t</Creatives>\n"
      "\t</Wrapper>\n</Ad></VAST>";
  return doc;
}

}  // namespace ad
