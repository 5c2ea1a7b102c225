/*
 * Checks that WriteVast turns the record ReadVast builds back into VAST XML. It compares against a
 * written fixture byte for byte, checks which empty members are still written, and covers what
 * happens with no variant or with several. It also covers how entities and line breaks are escaped
 * and where verifications are nested. Written chains ReadVast and WriteVast; fixtures come from
 * tests/fixtures/vast through testsupport::ReadFixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "ssp/vastxml/variants.h"
#include "tests/support/fixture.h"

namespace vastxml {
namespace {

// A file that cannot be read gives "", which ReadVast then turns into a record with no variant.
std::string Fixture(const std::string& name) { return testsupport::ReadFixture("vast/" + name); }

// value_or turns an empty result into a marker string, so a missing variant fails the comparison
// instead of throwing from value().
std::string Written(const std::string& adm) {
  return WriteVast(ReadVast(adm)).value_or("<no variant>");
}

TEST(WriteVast, FixtureByteForByte) {
  const std::string expected = Fixture("vast3_inline.written.xml");
  // Stops with a plain failure when the expected file is unreadable, rather than a diff against
  // "".
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Written(Fixture("vast3_inline.xml")), expected);
}

TEST(WriteVast, EmptyMembersFollowTheirRules) {
  // AdTitle, VideoClicks and MediaFiles>MediaFile are always written; the absent Icons and
  // CompanionAds are not; empty elements get a start and an end tag.
  EXPECT_EQ(Written(Fixture("vast2_wrapper.xml")), R"(<VAST version="2.0">
  <Ad id="602833">
    <Wrapper>
      <AdSystem>Acudeo Compatible</AdSystem>
      <AdTitle></AdTitle>
      <Impression>http://dsp.example/wrapper/imp</Impression>
      <VASTAdTagURI>http://adserver.example/vast?tag=602833</VASTAdTagURI>
      <Creatives>
        <Creative>
          <Linear>
            <TrackingEvents>
              <Tracking event="start">http://dsp.example/wrapper/t?e=start</Tracking>
              <Tracking event="complete">http://dsp.example/wrapper/t?e=complete</Tracking>
            </TrackingEvents>
            <VideoClicks></VideoClicks>
            <MediaFiles>
              <MediaFile></MediaFile>
            </MediaFiles>
          </Linear>
        </Creative>
      </Creatives>
    </Wrapper>
  </Ad>
</VAST>)");
}

// The input root is "Other" and is cut off after an unclosed Linear, yet an InLine record is still
// written. The output's version="" shows that the root's 4.1 is not kept. Every element listed
// here is written empty even though the input has none of them.
TEST(WriteVast, EmptyRecordsWriteWhatIsAlwaysWritten) {
  EXPECT_EQ(Written(R"(<Other version="4.1"><InLine><Linear>)"), R"(<VAST version="">
  <Ad id="" adType="">
    <InLine>
      <AdSystem></AdSystem>
      <AdServingId></AdServingId>
      <Advertiser></Advertiser>
      <Description></Description>
      <Error></Error>
      <AdTitle></AdTitle>
      <Pricing></Pricing>
      <Creatives></Creatives>
    </InLine>
  </Ad>
</VAST>)");
  // The Wrapper form writes its own attribute set on Ad and Wrapper and writes VASTAdTagURI in
  // place of Error and AdTitle.
  EXPECT_EQ(Written(R"(<Other version="4.1"><Wrapper><Linear>)"), R"(<VAST version="">
  <Ad id="" conditionalAd="">
    <Wrapper fallbackOnNoAd="" allowMultipleAds="" followAdditionalWrappers="">
      <AdSystem></AdSystem>
      <AdServingId></AdServingId>
      <Advertiser></Advertiser>
      <Description></Description>
      <Pricing></Pricing>
      <VASTAdTagURI></VASTAdTagURI>
      <Creatives></Creatives>
    </Wrapper>
  </Ad>
</VAST>)");
}

// A default VastTypes has no variant set, so WriteVast returns an empty optional.
TEST(WriteVast, NoVariantWritesNothing) { EXPECT_FALSE(WriteVast(vastxmlstructs::VastTypes{})); }

// Both WVAST41 and VAST3 are set, and the 3.0 header shows that VAST3 is found first in the order
// WriteVast tries the variants.
TEST(WriteVast, FirstPresentVariantIsWritten) {
  vastxmlstructs::VastTypes vast;
  vast.WVAST41.emplace().Version = "4.1";
  vast.VAST3.emplace().Version = "3.0";
  // 20 is exactly the length of `<VAST version="3.0">`, so only the root start tag is compared.
  EXPECT_EQ(WriteVast(vast).value().substr(0, 20), R"(<VAST version="3.0">)");
}

// &nbsp; and &copy; are not predefined XML entities, so they are kept as literal text and their &
// is escaped on output. &amp; decodes to & and is escaped back. CDATA line breaks come back as
// &#xA; references and the CDATA wrapper is gone.
TEST(WriteVast, UndefinedEntityAndLineBreaksComeBackEscaped) {
  const std::string xml = Written(R"(<VAST version="2.0"><Ad id="a&nbsp;b"><InLine>
    <AdTitle>Tom &amp; Jerry&nbsp;&copy;</AdTitle>
    <Creatives><Creative><Linear><TrackingEvents><Tracking event="start"><![CDATA[
http://dsp.example/t?a=1&b=2
]]></Tracking></TrackingEvents></Linear></Creative></Creatives></InLine></Ad></VAST>)");
  EXPECT_NE(xml.find(R"(<Ad id="a&amp;nbsp;b">)"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<AdTitle>Tom &amp; Jerry&amp;nbsp;&amp;copy;</AdTitle>"), std::string::npos);
  EXPECT_NE(
      xml.find(R"(<Tracking event="start">&#xA;http://dsp.example/t?a=1&amp;b=2&#xA;</Tracking>)"),
      std::string::npos);
}

// Both Verification entries come back in input order inside one AdVerifications, just before
// ViewableImpression.
TEST(WriteVast, VerificationsGoBackInsideAdVerifications) {
  const std::string xml = Written(Fixture("vast4_inline.xml"));
  EXPECT_NE(xml.find(R"(
      <AdVerifications>
        <Verification>
          <JavaScriptResource>https://verifier.example/omid.js</JavaScriptResource>
        </Verification>
        <Verification>
          <FlashResource>https://legacy.example/v.swf</FlashResource>
        </Verification>
      </AdVerifications>
      <ViewableImpression id="vi-1">
        <Viewable>https://dsp.example/viewable</Viewable>
        <NotViewable>https://dsp.example/notviewable</NotViewable>
      </ViewableImpression>)"),
            std::string::npos)
      << xml;
  // The writer adds no namespace declaration, no XML declaration and no CDATA section, and ends
  // without a trailing newline.
  EXPECT_EQ(xml.find("xmlns"), std::string::npos);
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
  EXPECT_EQ(xml.find("CDATA"), std::string::npos);
  EXPECT_NE(xml.back(), '\n');
}

}  // namespace
}  // namespace vastxml
