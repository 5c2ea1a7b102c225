#pragma once

#include <string>
#include <string_view>

namespace ad {

// What one video win's wrapper document is built from; the URLs as the notice URL forms build
// them.
struct VastWrapperValues {
  std::string_view adid;
  std::string_view logurl;   // the impression tracker URL
  std::string_view burl;     // the billing notice URL
  std::string_view vasturl;  // the VAST wrapper URL
  std::string_view zoneid;   // empty when the ad request had no site
  std::string_view bidder;   // the winner's DSP id in decimal
};

// The exchange's VAST 4.1 Wrapper that stands in for a video win's markup: the player fetches the
// bidder's document from /vast_wrapper, fires our impression and billing URLs and reports 13
// playback events to /vast_tracking. A fixed text: the adid is escaped as the XML writer escapes
// attribute values, a "]]>" inside a CDATA section is split, characters XML 1.0 forbids become
// U+FFFD, so the document is always well-formed; all else goes in unchanged.
std::string VastWrapperDocument(const VastWrapperValues& values);

}  // namespace ad
