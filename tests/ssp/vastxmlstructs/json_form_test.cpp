/*
 * Checks the JSON form of VastTypes through json::Marshal and json::Unmarshal. Every variant and
 * member is written under its own name, including empty ones. Absent variants and lists with no
 * elements become null, while a list set explicitly empty stays []. A round trip through JSON must
 * reproduce the same JSON text and the same XML from WriteVast for every fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"
#include "ssp/vastxml/variants.h"
#include "ssp/vastxmlstructs/vastxmlstructs.h"
#include "tests/support/fixture.h"

namespace vastxmlstructs {
namespace {

std::string Fixture(const std::string& name) { return testsupport::ReadFixture("vast/" + name); }

// Shows member order, XMLName as a Space/Local pair, a single MediaFiles object holding empty
// strings, and null for the absent Icons and CompanionAds.
TEST(VastJson, EveryMemberUnderItsOwnNameEmptyOnesIncluded) {
  const json::Encoded out = json::Marshal(vastxml::ReadVast(Fixture("vast2_wrapper.xml")));
  ASSERT_FALSE(out.error);
  EXPECT_EQ(out.text,
            R"({"VAST2":null,"WVAST2":{"XMLName":{"Space":"","Local":"VAST"},"Xmlnsxsi":"",)"
            R"("Version":"2.0","Ad":{"Id":"602833","Wrapper":{"AdSystem":"Acudeo Compatible",)"
            R"("AdTitle":"","Impression":[{"Value":"http://dsp.example/wrapper/imp"}],)"
            R"("VASTAdTagURI":"http://adserver.example/vast?tag=602833","Creatives":[{"Linear":)"
            R"({"Skipoffset":"","Duration":"","TrackingEvents":[{"Key":"start","Value":)"
            R"("http://dsp.example/wrapper/t?e=start"},{"Key":"complete","Value":)"
            R"("http://dsp.example/wrapper/t?e=complete"}],"VideoClicks":{"ClickThrough":""},)"
            R"("MediaFiles":{"Value":"","Delivery":"","Bitrate":"","Width":"","Height":"",)"
            R"("MaxBitrate":"","MinBitrate":"","Type":"","Scalable":"","MaintainAspectRatio":""},)"
            R"("Icons":null},"CompanionAds":null}]}}},"VAST3":null,"WVAST3":null,"VAST4":null,)"
            R"("WVAST4":null,"VAST41":null,"WVAST41":null})");
}

// The input has an empty Creatives element, yet Creatives is null: an element with no children
// adds no entries, just like the missing Category and Impression.
TEST(VastJson, ListsWithoutElementsAreNull) {
  const json::Encoded out = json::Marshal(
      vastxml::ReadVast(R"(<VAST version="4.0"><Ad><InLine><Creatives></Creatives><Linear>)"));
  ASSERT_FALSE(out.error);
  EXPECT_NE(out.text.find(R"("Category":null,)"), std::string::npos) << out.text;
  EXPECT_NE(out.text.find(R"("Impression":null,"Creatives":null})"), std::string::npos);
}

TEST(VastJson, RoundTripKeepsEveryFixtureExactly) {
  const char* fixtures[] = {"vast2_inline.xml",  "vast2_wrapper.xml", "vast3_inline.xml",
                            "vast3_wrapper.xml", "vast4_inline.xml",  "vast4_wrapper.xml",
                            "vast41_inline.xml", "vast41_wrapper.xml"};
  // For each fixture, Marshal, Unmarshal and Marshal again must give identical text. WriteVast
  // must also give the same XML from the JSON copy as from the record read directly.
  for (const char* name : fixtures) {
    const VastTypes read = vastxml::ReadVast(Fixture(name));
    const json::Encoded first = json::Marshal(read);
    ASSERT_FALSE(first.error) << name;
    VastTypes back;
    ASSERT_FALSE(json::Unmarshal(first.text, back)) << name;
    EXPECT_EQ(json::Marshal(back).text, first.text) << name;
    EXPECT_EQ(vastxml::WriteVast(back), vastxml::WriteVast(read)) << name;
  }
}

// An explicit [] read by Unmarshal marshals back as [], so the JSON layer keeps an empty list
// apart from an absent one.
TEST(VastJson, MadeEmptyListStaysAnArray) {
  VastTypes back;
  ASSERT_FALSE(json::Unmarshal(R"({"VAST4":{"Ad":{"InLine":{"Category":[]}}}})", back));
  ASSERT_TRUE(back.VAST4);
  EXPECT_NE(json::Marshal(back).text.find(R"("Category":[],)"), std::string::npos);
}

TEST(VastJson, TextNeedingEscapesSurvives) {
  VastTypes v;
  // Markup, quotes, an ampersand, a newline and a two-byte UTF-8 sequence all need JSON escaping
  // or must pass through unchanged.
  v.VAST2.emplace().Ad.InLine.AdTitle = "<b>\"Tom\" & Jerry</b>\n\xC3\xA9";
  const json::Encoded out = json::Marshal(v);
  VastTypes back;
  ASSERT_FALSE(json::Unmarshal(out.text, back));
  EXPECT_EQ(back.VAST2->Ad.InLine.AdTitle, v.VAST2->Ad.InLine.AdTitle);
}

}  // namespace
}  // namespace vastxmlstructs
