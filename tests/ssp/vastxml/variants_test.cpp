/*
 * Tests for two entry points that handle VAST ad markup. ChooseVariant picks one of the eight VAST
 * variants, or None, by plain-text matching on the markup. ReadVast parses the markup into a
 * VastTypes record and fills only the optional member of the chosen variant. The ReadVast tests
 * read fixture documents for each variant and check parsed fields, then cover edge cases: two ads,
 * a non-VAST root, a foreign encoding, truncated input and namespace prefixes.
 */
#include "ssp/vastxml/variants.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixture.h"

namespace vastxml {
namespace {

// Reads a test document from the fixture tree's vast directory.
std::string Fixture(const std::string& name) { return testsupport::ReadFixture("vast/" + name); }

// One ChooseVariant case: a label shown on failure, the markup, and the expected variant.
struct ChoiceCase {
  const char* what;
  std::string adm;
  Variant variant;
};

TEST(ChooseVariant, PlainTextTests) {
  const ChoiceCase cases[] = {
      {"2.0 InLine", R"(<VAST version="2.0"><Ad><InLine><Linear>)", Variant::VAST2},
      {"2.0 Wrapper", R"(<VAST version="2.0"><Ad><Wrapper><Linear>)", Variant::WVAST2},
      {"2.0 Linear with attributes", R"(<VAST version="2.0"><InLine><Linear skipoffset="5">)",
       Variant::None},
      {"3.0 InLine, Linear with attributes",
       R"(<VAST version="3.0"><InLine><Linear skipoffset="5">)", Variant::VAST3},
      {"3.0 Wrapper", R"(<VAST version="3.0"><Wrapper><Linear>)", Variant::WVAST3},
      {"3.0 Wrapper with attributes", R"(<VAST version="3.0"><Wrapper a="1"><Linear>)",
       Variant::None},
      {"3.0 with a 2.0 version elsewhere takes the 2.0 tests",
       R"(<VAST version="3.0"><InLine><AdSystem version="2.0"/><Linear>)", Variant::VAST2},
      {"... which a 3.0 Linear with attributes fails",
       R"(<VAST version="3.0"><InLine><AdSystem version="2.0"/><Linear skipoffset="1">)",
       Variant::None},
      {"4.0 InLine", R"(<VAST version="4.0"><InLine><Linear>)", Variant::VAST4},
      {"4.0 Wrapper with attributes", R"(<VAST version="4.0"><Wrapper a="1"><Linear>)",
       Variant::WVAST4},
      {"4.1 InLine", R"(<VAST version="4.1"><InLine><Linear>)", Variant::VAST41},
      {"4.1 Wrapper with attributes", R"(<VAST version="4.1"><Wrapper a="1"><Linear>)",
       Variant::WVAST41},
      {"InLine is tried first", R"(<VAST version="4.1"><Wrapper><InLine><Linear>)",
       Variant::VAST41},
      {"InLine with attributes is no InLine", R"(<VAST version="4.1"><InLine a="1"><Linear>)",
       Variant::None},
      {"version 4.2", R"(<VAST version="4.2"><InLine><Linear>)", Variant::None},
      {"single quotes", R"(<VAST version='4.0'><InLine><Linear>)", Variant::None},
      {"blanks around =", R"(<VAST version = "4.0"><InLine><Linear>)", Variant::None},
      {"no Linear (companion only)", R"(<VAST version="4.0"><InLine><CompanionAds>)",
       Variant::None},
      {"letter case counts", R"(<vast version="2.0"><inline><linear>)", Variant::None},
      {"not VAST at all", "<html><body>banner</body></html>", Variant::None},
  };
  // EXPECT, not ASSERT, so every case runs and each failure names its case.
  for (const ChoiceCase& c : cases) {
    EXPECT_EQ(ChooseVariant(c.adm), c.variant) << c.what;
  }
}

// Counts how many of the eight variant members are filled; each fixture test requires exactly one,
// matching the single variant ChooseVariant picks.
int PresentCount(const vastxmlstructs::VastTypes& v) {
  return v.VAST2.has_value() + v.WVAST2.has_value() + v.VAST3.has_value() + v.WVAST3.has_value() +
         v.VAST4.has_value() + v.WVAST4.has_value() + v.VAST41.has_value() + v.WVAST41.has_value();
}

// A 2.0 InLine document: the root has no namespace, so XMLName.Space and Xmlnsxsi stay empty, and
// both Impression entries are kept in document order.
TEST(ReadVast, Vast2InLine) {
  const auto vast = ReadVast(Fixture("vast2_inline.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.VAST2);
  const auto& doc = *vast.VAST2;
  EXPECT_EQ(doc.XMLName.Local, "VAST");
  EXPECT_EQ(doc.XMLName.Space, "");
  EXPECT_EQ(doc.Xmlnsxsi, "");
  EXPECT_EQ(doc.Version, "2.0");
  EXPECT_EQ(doc.Ad.Id, "601364");
  const auto& in = doc.Ad.InLine;
  EXPECT_EQ(in.AdSystem, "Acudeo Compatible");
  EXPECT_EQ(in.AdTitle, "VAST 2.0 Instream Test 1");
  ASSERT_EQ(in.Impression.size(), 2u);
  EXPECT_EQ(in.Impression[0].Value, "http://dsp.example/imp?id=601364&n=1");
  EXPECT_EQ(in.Impression[1].Value, "http://dsp.example/imp?id=601364&n=2");
  ASSERT_EQ(in.Creatives.size(), 2u);

  ASSERT_TRUE(in.Creatives[0].Linear);
  EXPECT_FALSE(in.Creatives[0].CompanionAds);
  const auto& linear = *in.Creatives[0].Linear;
  EXPECT_EQ(linear.Duration, "00:00:30");
  ASSERT_EQ(linear.TrackingEvents.size(), 6u);
  // Index 3 of the six tracking events: Key holds the event name and Value its URL.
  EXPECT_EQ(linear.TrackingEvents[3].Key, "firstQuartile");
  EXPECT_EQ(linear.TrackingEvents[3].Value, "http://dsp.example/t?e=firstQuartile");
  EXPECT_EQ(linear.VideoClicks.ClickThrough, "http://advertiser.example/landing");
  // One media file: the last element's URI, each attribute from the last element carrying it.
  EXPECT_EQ(linear.MediaFiles.Value, "http://cdn.example/creative_1200.mp4");
  EXPECT_EQ(linear.MediaFiles.Type, "video/mp4");
  EXPECT_EQ(linear.MediaFiles.Bitrate, "1200");
  EXPECT_EQ(linear.MediaFiles.Scalable, "true");
  EXPECT_EQ(linear.MediaFiles.MaintainAspectRatio, "true");
  EXPECT_FALSE(linear.Icons);

  // The second creative carries only companion ads, so Linear is absent while CompanionAds is
  // filled.
  EXPECT_FALSE(in.Creatives[1].Linear);
  ASSERT_TRUE(in.Creatives[1].CompanionAds);
  const auto& companion = *in.Creatives[1].CompanionAds;
  EXPECT_EQ(companion.Width, "300");
  EXPECT_EQ(companion.Height, "250");
  // The static resource is a key/value pair: the MIME type as Key, the URL as Value.
  EXPECT_EQ(companion.StaticResource.Key, "image/jpeg");
  EXPECT_EQ(companion.StaticResource.Value, "http://cdn.example/companion.jpg");
  EXPECT_EQ(companion.CompanionClickThrough.Value, "http://advertiser.example/companion");
}

// Missing elements read as empty strings: this wrapper has no AdTitle, and its linear creative has
// no media file, so both come back empty.
TEST(ReadVast, Vast2Wrapper) {
  const auto vast = ReadVast(Fixture("vast2_wrapper.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.WVAST2);
  const auto& w = vast.WVAST2->Ad.Wrapper;
  EXPECT_EQ(vast.WVAST2->Ad.Id, "602833");
  EXPECT_EQ(w.AdSystem, "Acudeo Compatible");
  EXPECT_EQ(w.AdTitle, "");
  EXPECT_EQ(w.VASTAdTagURI, "http://adserver.example/vast?tag=602833");
  ASSERT_EQ(w.Impression.size(), 1u);
  ASSERT_EQ(w.Creatives.size(), 1u);
  ASSERT_TRUE(w.Creatives[0].Linear);
  EXPECT_EQ(w.Creatives[0].Linear->TrackingEvents.size(), 2u);
  EXPECT_EQ(w.Creatives[0].Linear->MediaFiles.Value, "");
}

// Pricing text keeps its surrounding blanks, shown by " 4.50 " compared verbatim.
TEST(ReadVast, Vast3InLine) {
  const auto vast = ReadVast(Fixture("vast3_inline.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.VAST3);
  const auto& in = vast.VAST3->Ad.InLine;
  EXPECT_EQ(vast.VAST3->Xmlnsxsi, "");  // the document's xmlns:xsi does not fill it
  EXPECT_EQ(in.Pricing.Model, "CPM");
  EXPECT_EQ(in.Pricing.Currency, "USD");
  EXPECT_EQ(in.Pricing.Value, " 4.50 ");
  ASSERT_EQ(in.Creatives.size(), 1u);
  const auto& linear = *in.Creatives[0].Linear;
  EXPECT_EQ(linear.Skipoffset, "00:00:05");
  // The click-through keeps both quote kinds and the ampersand as plain characters.
  EXPECT_EQ(linear.VideoClicks.ClickThrough, "http://advertiser.example/?q=\"x\"&r='y'");
  EXPECT_EQ(linear.MediaFiles.MinBitrate, "800");
  EXPECT_EQ(linear.MediaFiles.MaxBitrate, "2000");
  // Icons is optional and is present here; an absent attribute such as apiFramework and an absent
  // HTMLResource both read as empty.
  ASSERT_TRUE(linear.Icons);
  EXPECT_EQ(linear.Icons->Program, "AdChoices");
  EXPECT_EQ(linear.Icons->XPosition, "right");
  EXPECT_EQ(linear.Icons->ApiFramework, "");
  EXPECT_EQ(linear.Icons->StaticResource.Value, "http://icons.example/adchoices.png");
  EXPECT_EQ(linear.Icons->HTMLResource.Value, "");
  ASSERT_TRUE(linear.Icons->IconClicks);
  EXPECT_EQ(linear.Icons->IconClicks->Value, "http://icons.example/info");
  EXPECT_EQ(linear.Icons->IconViewTracking, "http://icons.example/view");
}

TEST(ReadVast, Vast3Wrapper) {
  const auto vast = ReadVast(Fixture("vast3_wrapper.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.WVAST3);
  const auto& w = vast.WVAST3->Ad.Wrapper;
  EXPECT_EQ(w.AdTitle, "Wrapped spot");
  EXPECT_EQ(w.VASTAdTagURI, "http://upstream.example/vast3.xml");
  EXPECT_EQ(w.Creatives.at(0).Linear->TrackingEvents.at(0).Key, "firstQuartile");
}

// The 4.0 root declares a default namespace, which lands in XMLName.Space and is shared by child
// elements such as Verification.
TEST(ReadVast, Vast4InLine) {
  const auto vast = ReadVast(Fixture("vast4_inline.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.VAST4);
  EXPECT_EQ(vast.VAST4->XMLName.Space, "http://www.iab.com/VAST");
  EXPECT_EQ(vast.VAST4->XMLName.Local, "VAST");
  EXPECT_EQ(vast.VAST4->Ad.ConditionalAd, "false");
  const auto& in = vast.VAST4->Ad.InLine;
  // In 4.0 InLine bodies, AdSystem is a key/value pair, whereas the Wrapper test below reads it as
  // plain text.
  EXPECT_EQ(in.AdSystem.Key, "4.0");
  EXPECT_EQ(in.AdSystem.Value, "iabtechlab");
  EXPECT_EQ(in.Error, "https://dsp.example/error?code=[ERRORCODE]");
  ASSERT_TRUE(in.AdVerifications);
  ASSERT_EQ(in.AdVerifications->Verification.size(), 2u);
  EXPECT_EQ(in.AdVerifications->Verification[0].XMLName.Local, "Verification");
  EXPECT_EQ(in.AdVerifications->Verification[0].XMLName.Space, "http://www.iab.com/VAST");
  EXPECT_EQ(in.AdVerifications->Verification[0].JavaScriptResource,
            "https://verifier.example/omid.js");
  EXPECT_EQ(in.AdVerifications->Verification[1].FlashResource, "https://legacy.example/v.swf");
  ASSERT_TRUE(in.ViewableImpression);
  EXPECT_EQ(in.ViewableImpression->Id, "vi-1");
  EXPECT_EQ(in.ViewableImpression->NotViewable, "https://dsp.example/notviewable");
  ASSERT_EQ(in.Category.size(), 2u);
  EXPECT_EQ(in.Category[1].Value, "IAB1-2");
  EXPECT_EQ(in.Pricing.Currency, "EUR");
  ASSERT_EQ(in.Creatives.size(), 2u);

  const auto& c = in.Creatives[0];
  EXPECT_EQ(c.XMLName.Local, "Creative");
  ASSERT_TRUE(c.UniversalAdId);
  EXPECT_EQ(c.UniversalAdId->IdRegistry, "Ad-ID");
  EXPECT_EQ(c.UniversalAdId->IdValue, "8465");
  ASSERT_TRUE(c.Linear);
  EXPECT_EQ(c.Linear->Duration, "00:00:16");
  // In 4.0, MediaFiles is optional and holds lists (MediaFile, Mezzanine, closed captions),
  // whereas 2.0 and 3.0 give a single flattened media file.
  ASSERT_TRUE(c.Linear->MediaFiles);
  const auto& files = *c.Linear->MediaFiles;
  ASSERT_TRUE(files.ClosedCaptionFiles);
  ASSERT_EQ(files.ClosedCaptionFiles->ClosedCaptionFile.size(), 2u);
  EXPECT_EQ(files.ClosedCaptionFiles->ClosedCaptionFile[1].Language, "de");
  ASSERT_EQ(files.MediaFile.size(), 2u);
  EXPECT_EQ(files.MediaFile[0].Width, "1280");
  EXPECT_EQ(files.MediaFile[1].Value, "https://cdn.example/video_sd.mp4");
  EXPECT_EQ(files.InteractiveCreativeFile, "https://cdn.example/simid.html");
  ASSERT_EQ(files.Mezzanine.size(), 1u);
  ASSERT_TRUE(c.Linear->VideoClicks);
  EXPECT_EQ(c.Linear->VideoClicks->ClickThrough, "https://advertiser.example");
  EXPECT_FALSE(c.Linear->Icons);
  ASSERT_TRUE(in.Creatives[1].CompanionAds);
  EXPECT_EQ(in.Creatives[1].CompanionAds->Width, "300");
}

// Wrapper attributes such as followAdditionalWrappers are kept as their raw strings "0" and "1",
// not converted.
TEST(ReadVast, Vast4Wrapper) {
  const auto vast = ReadVast(Fixture("vast4_wrapper.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.WVAST4);
  const auto& w = vast.WVAST4->Ad.Wrapper;
  EXPECT_EQ(vast.WVAST4->Ad.ConditionalAd, "true");
  EXPECT_EQ(w.FollowAdditionalWrappers, "0");
  EXPECT_EQ(w.AllowMultipleAds, "1");
  EXPECT_EQ(w.FallbackOnNoAd, "0");
  EXPECT_EQ(w.AdSystem, "Wrapping DSP 4");  // a plain text in Wrapper bodies
  ASSERT_TRUE(w.ViewableImpression);
  EXPECT_EQ(w.ViewableImpression->ViewUndetermined, "https://dsp.example/w4/undetermined");
  EXPECT_EQ(w.Pricing.Value, "1.00");
  EXPECT_EQ(w.VASTAdTagURI, "https://upstream.example/vast4.xml");
  // The wrapper's linear creative has no MediaFiles, so the optional member is absent.
  EXPECT_FALSE(w.Creatives.at(0).Linear->MediaFiles);
}

// A 4.1 InLine document: Advertiser is a key/value pair, and an absent AdVerifications leaves the
// optional empty.
TEST(ReadVast, Vast41InLine) {
  const auto vast = ReadVast(Fixture("vast41_inline.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.VAST41);
  EXPECT_EQ(vast.VAST41->Ad.AdType, "video");
  const auto& in = vast.VAST41->Ad.InLine;
  EXPECT_EQ(in.AdServingId, "a532d16d-4d7f-4440-bd29-2ec05553fc80");
  EXPECT_EQ(in.Advertiser.Key, "adv-9");
  EXPECT_EQ(in.Advertiser.Value, "Advertiser Name");
  EXPECT_EQ(in.Description, "A 4.1 linear ad");
  EXPECT_EQ(in.Expires, "86400");
  EXPECT_EQ(in.Pricing.Value, " 25.00 ");
  EXPECT_FALSE(in.AdVerifications);
  EXPECT_EQ(in.Creatives.at(0).Linear->MediaFiles->MediaFile.at(0).Value,
            "https://cdn.example/41.mp4");
}

// An attribute missing from the 4.1 wrapper, fallbackOnNoAd, reads as an empty string.
TEST(ReadVast, Vast41Wrapper) {
  const auto vast = ReadVast(Fixture("vast41_wrapper.xml"));
  ASSERT_EQ(PresentCount(vast), 1);
  ASSERT_TRUE(vast.WVAST41);
  const auto& w = vast.WVAST41->Ad.Wrapper;
  EXPECT_EQ(w.AllowMultipleAds, "0");
  EXPECT_EQ(w.FallbackOnNoAd, "");
  EXPECT_EQ(w.AdServingId, "srv-41");
  EXPECT_EQ(w.Advertiser.Value, "Someone");
  EXPECT_EQ(w.Creatives.at(0).Linear->TrackingEvents.at(0).Value,
            "https://dsp.example/w41/complete");
}

// A second Ad does not make a second record. Its scalar values overwrite the first (Id, AdSystem),
// scalars it lacks keep the first Ad's values (AdTitle), and list elements from both accumulate (2
// impressions, 2 creatives).
TEST(ReadVast, TwoAdsFillOneAdRecord) {
  const auto vast = ReadVast(R"(<VAST version="2.0">
    <Ad id="first"><InLine><AdSystem>A</AdSystem><AdTitle>T</AdTitle>
      <Impression>i1</Impression>
      <Creatives><Creative><Linear><Duration>1</Duration></Linear></Creative></Creatives>
    </InLine></Ad>
    <Ad id="second"><InLine><AdSystem>B</AdSystem>
      <Impression>i2</Impression><Creatives><Creative><Linear></Linear></Creative></Creatives>
    </InLine></Ad></VAST>)");
  ASSERT_TRUE(vast.VAST2);
  const auto& ad = vast.VAST2->Ad;
  EXPECT_EQ(ad.Id, "second");
  EXPECT_EQ(ad.InLine.AdSystem, "B");
  EXPECT_EQ(ad.InLine.AdTitle, "T");  // the second Ad has none
  ASSERT_EQ(ad.InLine.Impression.size(), 2u);
  EXPECT_EQ(ad.InLine.Impression[1].Value, "i2");
  EXPECT_EQ(ad.InLine.Creatives.size(), 2u);
}

// The variant still comes from text matching (3.0, InLine, Linear), so VAST3 is present, but a
// root not named VAST leaves every field empty, including the nested Ad's id.
TEST(ReadVast, FirstElementNotVastGivesAnEmptyRecord) {
  const auto vast = ReadVast(R"(<Document version="3.0"><InLine><Linear><Ad id="x"/></Linear>)");
  ASSERT_TRUE(vast.VAST3);
  EXPECT_EQ(vast.VAST3->Version, "");
  EXPECT_EQ(vast.VAST3->XMLName.Local, "");
  EXPECT_EQ(vast.VAST3->Ad.Id, "");
}

// A declared ISO-8859-1 encoding leaves all eight members absent even though the body is a valid
// 3.0 wrapper.
TEST(ReadVast, OtherEncodingOrNoElementLeavesTheMemberAbsent) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Fixture("vast3_wrapper.xml");
  EXPECT_EQ(PresentCount(ReadVast(latin1)), 0);
  const auto commented = ReadVast(R"(<!-- version="4.0" <Linear <InLine> -->)");
  // The text inside a comment satisfies ChooseVariant's plain-text tests, giving VAST4, yet there
  // is no element to read, so ReadVast fills nothing.
  EXPECT_EQ(ChooseVariant(R"(<!-- version="4.0" <Linear <InLine> -->)"), Variant::VAST4);
  EXPECT_EQ(PresentCount(commented), 0);
}

// The unterminated CDATA section ends reading. The variant member stays present, with the Ad id,
// title and duration read before that point.
TEST(ReadVast, ReadingStopsAtAnErrorAndKeepsWhatCameBefore) {
  const auto vast = ReadVast(R"(<VAST version="4.0"><Ad id="7"><InLine><AdTitle>t</AdTitle>
    <Creatives><Creative><Linear><Duration>5</Duration><![CDATA[never ended)");
  ASSERT_TRUE(vast.VAST4);
  EXPECT_EQ(vast.VAST4->Ad.Id, "7");
  EXPECT_EQ(vast.VAST4->Ad.InLine.AdTitle, "t");
  EXPECT_EQ(vast.VAST4->Ad.InLine.Creatives.at(0).Linear->Duration, "5");
}

// Prefixed and unprefixed elements are both matched by local name, and so is the prefixed v:id
// attribute. XMLName.Space records the URI bound to the prefix, not the prefix itself.
TEST(ReadVast, NamespacedElementsMatchByLocalName) {
  const auto vast = ReadVast(
      R"(<v:VAST xmlns:v="urn:vast" version="4.1"><v:Ad v:id="p"><InLine><v:AdTitle>n</v:AdTitle>)"
      R"(<Creatives><v:Creative><Linear/></v:Creative></Creatives></InLine></v:Ad></v:VAST>)");
  ASSERT_TRUE(vast.VAST41);
  EXPECT_EQ(vast.VAST41->XMLName.Space, "urn:vast");
  EXPECT_EQ(vast.VAST41->Version, "4.1");
  EXPECT_EQ(vast.VAST41->Ad.Id, "p");
  EXPECT_EQ(vast.VAST41->Ad.InLine.AdTitle, "n");
  EXPECT_EQ(vast.VAST41->Ad.InLine.Creatives.at(0).XMLName.Space, "urn:vast");
}

}  // namespace
}  // namespace vastxml
