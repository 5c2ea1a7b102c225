/*
 * Tells which VAST document a bidder's markup is, then moves it between markup and the VastTypes
 * record. ChooseVariant runs plain substring tests from the kVersions table. ReadVast uses that
 * answer to pick a member and reads the first XML element into it. WriteVast writes back the first
 * member it finds present.
 */
#include "ssp/vastxml/variants.h"

#include "platform/xml/element_tree.h"
#include "platform/xml/reader.h"
#include "platform/xml/writer.h"

namespace vastxml {

namespace {

bool Has(std::string_view adm, std::string_view text) {
  return adm.find(text) != std::string_view::npos;
}

// Each row holds the texts the markup must contain for one version, and the variants given for
// inline and wrapper documents.
struct VersionTests {
  std::string_view version;  // the attribute text, quotes included
  std::string_view linear;
  std::string_view wrapper;
  Variant inline_variant;
  Variant wrapper_variant;
};

// The 2.0 tests want "<Linear>" closed; the Wrapper tests of 2.0 and 3.0 want "<Wrapper>" closed.
constexpr VersionTests kVersions[] = {
    {R"(version="2.0")", "<Linear>", "<Wrapper>", Variant::VAST2, Variant::WVAST2},
    {R"(version="3.0")", "<Linear", "<Wrapper>", Variant::VAST3, Variant::WVAST3},
    {R"(version="4.0")", "<Linear", "<Wrapper", Variant::VAST4, Variant::WVAST4},
    {R"(version="4.1")", "<Linear", "<Wrapper", Variant::VAST41, Variant::WVAST41},
};

// The member is made as soon as the first element is reached; an element not named VAST leaves
// it empty.
template <class Document>
void ReadDocument(std::optional<Document>& member, const std::optional<xml::Element>& root) {
  if (!root) {
    return;
  }
  // An empty member is made even when the root is not VAST, so WriteVast still finds the member
  // present and writes it.
  member.emplace();
  if (root->local == "VAST") {
    xml::ReadRecord(*member, *root);
  }
}

}  // namespace

Variant ChooseVariant(std::string_view adm) {
  for (const VersionTests& v : kVersions) {
    if (!Has(adm, v.version)) {
      continue;
    }
    // The first version found settles the answer, and later versions are not tried. For example, a
    // version="2.0" ad whose Linear tag carries attributes fails the "<Linear>" test and gives
    // None.
    if (!Has(adm, v.linear)) {
      return Variant::None;
    }
    // InLine is tested the same way for every version and before Wrapper, so markup holding both
    // texts is read as inline.
    if (Has(adm, "<InLine>")) {
      return v.inline_variant;
    }
    return Has(adm, v.wrapper) ? v.wrapper_variant : Variant::None;
  }
  return Variant::None;
}

vastxmlstructs::VastTypes ReadVast(std::string_view adm) {
  vastxmlstructs::VastTypes vast;
  const Variant variant = ChooseVariant(adm);
  if (variant == Variant::None) {
    return vast;
  }
  const std::optional<xml::Element> root = xml::ReadFirstElement(adm);
  switch (variant) {
    case Variant::VAST2:
      ReadDocument(vast.VAST2, root);
      break;
    case Variant::WVAST2:
      ReadDocument(vast.WVAST2, root);
      break;
    case Variant::VAST3:
      ReadDocument(vast.VAST3, root);
      break;
    case Variant::WVAST3:
      ReadDocument(vast.WVAST3, root);
      break;
    case Variant::VAST4:
      ReadDocument(vast.VAST4, root);
      break;
    case Variant::WVAST4:
      ReadDocument(vast.WVAST4, root);
      break;
    case Variant::VAST41:
      ReadDocument(vast.VAST41, root);
      break;
    case Variant::WVAST41:
      ReadDocument(vast.WVAST41, root);
      break;
    case Variant::None:
      break;
  }
  return vast;
}

std::optional<std::string> WriteVast(const vastxmlstructs::VastTypes& vast) {
  const auto write = [](const auto& doc) { return xml::WriteDocument(doc, "VAST"); };
  if (vast.VAST2) {
    return write(*vast.VAST2);
  }
  if (vast.WVAST2) {
    return write(*vast.WVAST2);
  }
  if (vast.VAST3) {
    return write(*vast.VAST3);
  }
  if (vast.WVAST3) {
    return write(*vast.WVAST3);
  }
  if (vast.VAST4) {
    return write(*vast.VAST4);
  }
  if (vast.WVAST4) {
    return write(*vast.WVAST4);
  }
  if (vast.VAST41) {
    return write(*vast.VAST41);
  }
  if (vast.WVAST41) {
    return write(*vast.WVAST41);
  }
  return std::nullopt;
}

}  // namespace vastxml
