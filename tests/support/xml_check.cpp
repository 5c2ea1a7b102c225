/*
 * Checks that a document is well-formed XML with expat, returning the parser's error and position
 * when it is not.
 */
#include "tests/support/xml_check.h"

#include <expat.h>

#include <memory>

namespace testsupport {

std::optional<std::string> XmlWellFormedError(std::string_view doc) {
  // The unique_ptr frees the parser on every return path.
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"),
                                                                      &XML_ParserFree);
  if (!parser) {
    return "no parser";
  }
  // The whole document is passed in one call with isFinal set, so unclosed elements at the end
  // count as errors.
  if (XML_Parse(parser.get(), doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK) {
    return std::nullopt;
  }
  return std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
         std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
         std::to_string(XML_GetCurrentColumnNumber(parser.get()));
}

}  // namespace testsupport
