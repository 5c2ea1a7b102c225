/*
 * Reads a NumberOrString from either a JSON number or a quoted number and reports failures through
 * the shared error collector.
 */
#include "openrtb/openrtb2.5/numbers.h"

#include <string_view>

#include "platform/json/json.h"

namespace json {

void Codec<openrtb::NumberOrString>::Read(openrtb::NumberOrString& v, const Node& n,
                                          TypeErrors& errors) {
  // It works on the node's raw text, so 42 arrives as 42 and "42" arrives with its quotes.
  std::string_view text = errors.doc().raw(n);
  // A bare "" is only two bytes long and keeps its quotes, so it fails to parse below.
  if (text.size() > 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  int64_t parsed = 0;
  if (json::Unmarshal(text, parsed)) {
    // A bare number that fails to parse, such as 1.5, is a number error; a quoted one, such as
    // "1.5", is a type error.
    if (n.kind == Kind::Number) {
      errors.NumberError(n, "int");
    } else {
      errors.TypeError(n, "int");
    }
    return;
  }
  v.Value = parsed;
}

}  // namespace json
