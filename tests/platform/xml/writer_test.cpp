/*
 * Table tests for the writer's escaping. AppendEscaped turns markup characters, tab, newline and
 * carriage return into references, while AppendCdata wraps text in CDATA sections without
 * escaping. Both replace bytes that XML does not allow, or that are not UTF-8, with one fixed
 * three-byte sequence.
 */
#include "platform/xml/writer.h"

#include <gtest/gtest.h>

#include <string>

namespace xml {
namespace {

TEST(AppendEscaped, Table) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
      {"\t\n\r", "&#x9;&#xA;&#xD;"},
      {"\x01|\x1F", "\xEF\xBF\xBD|\xEF\xBF\xBD"},    // not allowed in XML
      {"x\xFFy\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},  // not UTF-8
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},              // U+FFFE
      {"\xC3\xA9 \xF0\x9F\x98\x80", "\xC3\xA9 \xF0\x9F\x98\x80"},
      {"]]>", "]]&gt;"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendEscaped(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(AppendCdata, Table) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", "<![CDATA[]]>"},
      {"a&b<c>\"'\t\n", "<![CDATA[a&b<c>\"'\t\n]]>"},  // nothing escaped
      {"x]]>y]]>", "<![CDATA[x]]]]><![CDATA[>y]]]]><![CDATA[>]]>"},
      {"\x01\xFF\xEF\xBF\xBF\xC3\xA9", "<![CDATA[\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9]]>"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCdata(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

}  // namespace
}  // namespace xml
