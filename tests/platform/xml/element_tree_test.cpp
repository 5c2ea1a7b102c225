#include "platform/xml/element_tree.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/tokenizer.h"

namespace xml {
namespace {

// local@space[k=v,...]"text"(child,...), each part only when present.
std::string Dump(const Element& e) {
  // An element "a" in namespace "urn:v", with attribute w=1, text "x" and child "b", dumps as
  // a@urn:v[w=1]"x"(b).
  std::string out = e.local;
  if (!e.space.empty()) {
    out += "@" + e.space;
  }
  if (!e.attrs.empty()) {
    out += "[";
    for (size_t i = 0; i < e.attrs.size(); ++i) {
      out += (i > 0 ? "," : "") + e.attrs[i].first + "=" + e.attrs[i].second;
    }
    out += "]";
  }
  if (!e.text.empty()) {
    out += "\"" + e.text + "\"";
  }
  if (!e.children.empty()) {
    out += "(";
    for (size_t i = 0; i < e.children.size(); ++i) {
      out += (i > 0 ? "," : "") + Dump(e.children[i]);
    }
    out += ")";
  }
  return out;
}

std::string Read(const std::string& doc) {
  const std::optional<Element> root = ReadFirstElement(doc);
  return root ? Dump(*root) : "<none>";
}

struct Case {
  const char* what;
  std::string doc;
  std::string tree;
};

TEST(LenientReading, Table) {
  // An element's text joins all of its direct text pieces, before or after children:
  // "<a>x</z>y</a>" gives "xy". Only the five predefined entities and well-formed, non-zero
  // character references are expanded; other references stay as written. An encoding other than
  // UTF-8, or an XML version other than 1.0, stops reading before any element.
  const Case cases[] = {
      {"missing end tag closed by the parent's", "<a><b>x</a>", "a(b\"x\")"},
      {"mismatched end tag closes the inner ones", "<a><b><c>x</b>y</a>", "a\"y\"(b(c\"x\"))"},
      {"end tag that closes nothing is passed over", "<a>x</z>y</a>", "a\"xy\""},
      {"document ends inside elements", "<a><b>x", "a(b\"x\")"},
      {"undefined entities stay as written", "<a t=\"&foo;\">&nbsp;&amp;&lt;&gt;&quot;&apos;</a>",
       "a[t=&foo;]\"&nbsp;&<>\"'\""},
      {"character references", "<a>&#65;&#x42;&#X43;&#128512;</a>", "a\"ABC\xF0\x9F\x98\x80\""},
      {"malformed references stay as written", "<a>&#xZZ; &#; & x &#0; &amp &#65</a>",
       "a\"&#xZZ; &#; & x &#0; &amp &#65\""},
      {"unquoted attribute values", "<a w=640 h=360 t=video/mp4>", "a[w=640,h=360,t=video/mp4]"},
      {"unquoted value before />", "<a><b w=1/></a>", "a(b[w=1])"},
      {"attribute without a value takes its name", "<a autoplay muted x=\"1\">",
       "a[autoplay=autoplay,muted=muted,x=1]"},
      {"single quotes and spaces around =", "<a x = '1' y= \"2\">", "a[x=1,y=2]"},
      {"references in attribute values", "<a u=\"p?a=1&amp;b=2&c\">", "a[u=p?a=1&b=2&c]"},
      {"CDATA is text, taken as written", "<a>x<![CDATA[<b>&amp;</b>]]>y</a>",
       "a\"x<b>&amp;</b>y\""},
      {"comments and processing instructions",
       "<?xml version=\"1.0\"?><!-- c --><?pi x?><a>1<!-- <b> -->2<?p?>3</a>", "a\"123\""},
      {"document type declaration", "<!DOCTYPE VAST [ <!ENTITY x \"y>\"> ]><a/>", "a"},
      {"namespaces resolve; an undeclared prefix stands for itself",
       "<v:VAST xmlns:v=\"urn:v\"><v:Ad/><Ad xmlns=\"urn:d\"/><x:Ad/><Ad/></v:VAST>",
       "VAST@urn:v(Ad@urn:v,Ad@urn:d,Ad@x,Ad)"},
      {"namespace declarations are not attributes",
       "<a xmlns=\"urn:a\" xmlns:p=\"urn:p\" p:k=\"1\">", "a@urn:a[k=1]"},
      {"UTF-8 kept", "<a>\xC3\x9C \xE2\x9C\x93 \xF0\x9F\x98\x80</a>",
       "a\"\xC3\x9C \xE2\x9C\x93 \xF0\x9F\x98\x80\""},
      {"byte that is no UTF-8 becomes U+FFFD", "<a>x\xFFy</a>", "a\"x\xEF\xBF\xBDy\""},
      {"byte order mark", "\xEF\xBB\xBF<a/>", "a"},
      {"line ends become LF", "<a>1\r\n2\r3</a>", "a\"1\n2\n3\""},
      {"white space kept", "<a>  x\n  </a>", "a\"  x\n  \""},
      {"a < that starts no markup is text", "<a>1 < 2 <</a>", "a\"1 < 2 <\""},
      {"reading ends with the first element", "<a>1</a><b>2</b>", "a\"1\""},
      {"text before the first element is passed over", "junk </x> <a>1</a>", "a\"1\""},
      {"self-closing elements", "<a><b/><c x=\"1\"/></a>", "a(b,c[x=1])"},
      {"syntax error keeps what came before", "<a>1<b>2</b><!-- never closed", "a\"1\"(b\"2\")"},
      {"unterminated CDATA keeps what came before", "<a><b>1</b><![CDATA[x", "a(b\"1\")"},
      {"stray characters in a tag", "<a \"x\" = y=\"1\">", "a[x=x,y=1]"},
      {"UTF-8 declared in any case", "<?xml version='1.0' encoding='utf-8'?><a/>", "a"},
      {"other encoding stops before the first element",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", "<none>"},
      {"other version stops before the first element", "<?xml version=\"1.1\"?><a/>", "<none>"},
      {"no element at all", "just text &amp; more", "<none>"},
      {"empty document", "", "<none>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.doc), c.tree) << c.what;
  }
}

TEST(LenientReading, HostileNestingIsCutOffNotFollowed) {
  // The 200000 opening tags are followed by 200000 end tags that match nothing. Then "</Ad>"
  // closes everything inside the first Ad.
  std::string doc = "<VAST><Ad>";
  for (int i = 0; i < 200000; ++i) {
    doc += "<e>";
  }
  for (int i = 0; i < 200000; ++i) {
    doc += "</x>";
  }
  doc += "</Ad><Ad id=\"2\"/></VAST>";
  const std::optional<Element> root = ReadFirstElement(doc);
  ASSERT_TRUE(root);
  size_t depth = 0;
  // Following the first child down measures how deep the tree was built. Fewer than 100 levels
  // shows the nesting was cut off and not followed to 200000.
  for (const Element* e = &*root; !e->children.empty(); e = &e->children.front()) {
    ++depth;
  }
  EXPECT_LT(depth, 100u);
  // After the cut, reading goes on: "</Ad>" still closes the first Ad and the second Ad is read
  // with its attribute.
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_EQ(Dump(root->children[1]), "Ad[id=2]");
}

}  // namespace
}  // namespace xml
