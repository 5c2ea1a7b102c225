#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The first element of a document as a tree, read leniently: an element left open is closed where
// an enclosing element ends (or where the document ends), an end tag that closes nothing open is
// passed over, and reading ends with the end of the first element.

namespace xml {

struct Element {
  std::string space;  // the namespace its prefix (or the default) stands for
  std::string local;
  std::vector<std::pair<std::string, std::string>> attrs;  // local name, value; no xmlns ones
  std::string text;  // the character data directly inside, CDATA included, in document order
  std::vector<Element> children;
};

// The first element of `doc`; nullopt when `doc` holds none, or when an XML declaration before it
// names an encoding other than UTF-8 or a version other than 1.0. A syntax error that cannot be
// passed over ends the reading there: the tree holds what came before it.
std::optional<Element> ReadFirstElement(std::string_view doc);

}  // namespace xml
