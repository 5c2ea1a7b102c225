#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ssp/vastxmlstructs/documents.h"

// Which of the eight VAST documents a bidder's markup is, told by plain text tests, and the
// document read into (and written from) the matching member of VastTypes.

namespace vastxml {

enum class Variant { None, VAST2, WVAST2, VAST3, WVAST3, VAST4, WVAST4, VAST41, WVAST41 };

// The first version whose version attribute text `adm` contains decides (2.0, 3.0, 4.0, 4.1 in
// that order); within it InLine is tried before Wrapper. Letter case counts.
Variant ChooseVariant(std::string_view adm);

// A VastTypes with the chosen member read from `adm`; reading errors end the reading and the
// member keeps what was read before them.
vastxmlstructs::VastTypes ReadVast(std::string_view adm);

// The first present member (in declaration order) as an indented document; nullopt when no
// member is present.
std::optional<std::string> WriteVast(const vastxmlstructs::VastTypes& vast);

}  // namespace vastxml
