// A bidder's VAST markup: read into the record of its variant, kept as JSON (as the VAST store
// keeps it between the win and the player's request) and written back as XML.

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/json/json.h"
#include "platform/xml/element_tree.h"
#include "ssp/vastxml/variants.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view adm = fuzz::Text(data, size);
  // The tree reader on its own too: most inputs name no variant and would never reach it.
  (void)xml::ReadFirstElement(adm);

  const vastxmlstructs::VastTypes vast = vastxml::ReadVast(adm);
  const std::optional<std::string> written = vastxml::WriteVast(vast);

  const json::Encoded stored = json::Marshal(vast);
  fuzz::Require(!stored.error, "VAST record encodes");
  vastxmlstructs::VastTypes loaded;
  fuzz::Require(!json::Unmarshal(stored.text, loaded), "stored VAST record decodes", stored.text);
  fuzz::Require(vastxml::WriteVast(loaded) == written, "stored VAST record writes the same");
  if (written) {
    fuzz::Require(xml::ReadFirstElement(*written).has_value(), "written VAST reads back");
  }
  return 0;
}
