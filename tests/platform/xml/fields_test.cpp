/*
 * Tests records that declare their XML form through xml_fields, as attributes, character data,
 * elements, element paths and the element name. Read parses a document's first element into a
 * fresh Box. One test checks how each form is read, including the parts it ignores; the other
 * checks what WriteDocument emits.
 */
#include "platform/xml/fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/xml/element_tree.h"
#include "platform/xml/reader.h"
#include "platform/xml/writer.h"

namespace xml {
namespace {

struct Name {
  std::string Space;
  std::string Local;
};

struct Item {
  std::string Kind;
  std::string Value;
  static constexpr auto xml_fields() {
    using R = Item;
    return fields(attr<&R::Kind>("kind", omitempty), chardata<&R::Value>());
  }
};

struct Box {
  Name XMLName;
  std::string Id;
  std::string Title;
  std::string Note;
  std::optional<Item> Extra;
  json::List<Item> Items;
  std::string Computed;
  static constexpr auto xml_fields() {
    using R = Box;
    // The "Items>Item" path wraps every list entry in one Items element on write, and on read
    // gathers the Item children of each Items element it meets.
    return fields(xmlname<&R::XMLName>(), attr<&R::Id>("id"), elem<&R::Title>("Title"),
                  elem<&R::Note>("Note", omitempty), elem<&R::Extra>("Extra"),
                  elem<&R::Items>("Items>Item"), elem<&R::Computed>("Computed", writeonly));
  }
};

Box Read(const std::string& doc) {
  Box box;
  ReadRecord(box, ReadFirstElement(doc).value());
  return box;
}

TEST(DeclaredRecord, ReadsEachFormOfMember) {
  const Box box = Read(
      R"(<p:Box xmlns:p="urn:p" id="7" unknown="x"><Title>a</Title><Title>b</Title>)"
      R"(<Skipped><Title>no</Title></Skipped><Items><Item kind="k">1</Item><Item>2</Item></Items>)"
      R"(<Items><Item>3</Item></Items><Computed>ignored</Computed></p:Box>)");
  // Space holds the namespace URI bound to the prefix p, not the prefix itself.
  EXPECT_EQ(box.XMLName.Space, "urn:p");
  EXPECT_EQ(box.XMLName.Local, "Box");
  EXPECT_EQ(box.Id, "7");
  EXPECT_EQ(box.Title, "b");  // a single member met twice keeps the last
  EXPECT_FALSE(box.Extra);
  ASSERT_EQ(box.Items.size(), 3u);  // a list collects every occurrence
  EXPECT_EQ(box.Items[0].Kind, "k");
  EXPECT_EQ(box.Items[2].Value, "3");
  // Computed is writeonly, so its element in the input is not read.
  EXPECT_EQ(box.Computed, "");
}

TEST(DeclaredRecord, WritesMembersInDeclarationOrder) {
  Box box;
  box.Id = "a&b";
  box.Title = "<t>";
  box.Extra.emplace().Value = "e";
  box.Items.push_back({"k", "1"});
  box.Computed = "c";
  EXPECT_EQ(WriteDocument(box, "Box"), R"(<Box id="a&amp;b">
  <Title>&lt;t&gt;</Title>
  <Extra>e</Extra>
  <Items>
    <Item kind="k">1</Item>
  </Items>
  <Computed>c</Computed>
</Box>)");
  // With nothing set, the omitempty Note and the empty optional Extra are left out, while the
  // other members are written empty.
  EXPECT_EQ(WriteDocument(Box{}, "Box"), R"(<Box id="">
  <Title></Title>
  <Items></Items>
  <Computed></Computed>
</Box>)");
}

}  // namespace
}  // namespace xml
