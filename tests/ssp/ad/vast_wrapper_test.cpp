/*
 * Checks two functions. VastWrapperDocument wraps a won video ad in a VAST 4.1 Wrapper pointing at
 * our impression, billing and wrapper URLs plus thirteen signed tracking URLs. HandOnVideoWin puts
 * that document in place of the winner's markup and stores the DSP's VAST in Redis in the
 * background. The document tests pin the exact text against a template fixture, XML escaping of
 * DSP values, and replacement of characters XML cannot hold. They also read the result back
 * through the lenient reader. The last test needs the shared Redis server and waits for the
 * background executor to drain.
 */
#include "ssp/ad/vast_wrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/executor/executor.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/ad/video_win.h"
#include "ssp/logger/logger.h"
#include "ssp/redisClient/redis_client.h"
#include "ssp/vastxml/variants.h"
#include "tests/support/fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/xml_check.h"

namespace ad {
namespace {

std::string Base() { return settings::Get().public_base_url; }

// Expected tracking URL, built without escaping, so callers pass only values that need none.
std::string Tracking(const std::string& zone, const std::string& bidder, const std::string& ev) {
  return Base() + "/vast_tracking?zoneid=" + zone + "&exchangeid=" + bidder + "&event=" + ev +
         "&sig=" + UrlSignature({"/vast_tracking", zone, bidder, ev});
}

// Each search restarts after the inserted text, so a replacement holding its own pattern is not
// replaced again and the loop ends.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

TEST(VastWrapperDocument, ExactText) {
  const std::string imp = Base() + "/imp_url?bannerid=ad1&campaignid=c1&zoneid=0&id=r1";
  const std::string burl = Base() + "/billing_notice?id=r1&bidderid=7&burl=aHR0cA%3D%3D";
  const std::string vast = Base() + "/vast_wrapper?key=ad1-c1-r1";
  // Fields in order: ad id, impression URL, billing URL, wrapper URL, zone, bidder id.
  const std::string doc = VastWrapperDocument({"ad1", imp, burl, vast, "1234", "7"});

  // The layout, tabs and line ends included, with the inserted values as {names}.
  std::string expected = testsupport::ReadFixture("vast/wrapper41.template.xml");
  ASSERT_FALSE(expected.empty());
  ReplaceAll(expected, "{adid}", "ad1");
  ReplaceAll(expected, "{label}", settings::Get().label_word);
  ReplaceAll(expected, "{imp}", imp);
  ReplaceAll(expected, "{burl}", burl);
  ReplaceAll(expected, "{vast}", vast);
  ReplaceAll(expected, "{base}", Base());
  ReplaceAll(expected, "{zone}", "1234");
  ReplaceAll(expected, "{bidder}", "7");
  for (const char* event :
       {"start", "firstquartile", "midpoint", "thirdquartile", "complete", "pause", "mute",
        "fullscreen", "unmute", "creativeView", "acceptInvitation", "rewind", "resume"}) {
    ReplaceAll(expected, std::string("{sig:") + event + "}",
               UrlSignature({"/vast_tracking", "1234", "7", event}));
  }
  // A leftover { means a fixture placeholder went unfilled.
  ASSERT_EQ(expected.find('{'), std::string::npos) << expected;
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(doc.rfind("<VAST version=\"4.1\"><Ad id=\"ad1:0.0-0\" >\n\t<Wrapper>\n", 0), 0u);
  // The closing is 13 characters: a newline, then </Ad></VAST>.
  EXPECT_EQ(doc.substr(doc.size() - 13), "\n</Ad></VAST>");
}

TEST(VastWrapperDocument, NoSiteLeavesTheZoneEmpty) {
  const std::string doc = VastWrapperDocument({"abc", "i", "b", "v", "", "9"});
  EXPECT_NE(doc.find(R"(<Ad id="abc:0.0-0" >)"), std::string::npos);
  size_t count = 0;
  // Counts the tracking URLs with an empty zoneid: one per event, thirteen in all.
  for (size_t at = doc.find("zoneid=&exchangeid=9&event="); at != std::string::npos;
       at = doc.find("zoneid=&exchangeid=9&event=", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 13u);
}

TEST(VastWrapperDocument, ValuesXmlWouldMisreadAreEscaped) {
  const std::string doc = VastWrapperDocument({"a\"b&c<d", "x]]>y", "b", "v", "z]]>", "1"});
  // In the attribute, " becomes &#34;, & becomes &amp; and < becomes &lt;. In CDATA each ]]> is
  // split so that ]] ends one section and > starts the next.
  EXPECT_NE(doc.find(R"(<Ad id="a&#34;b&amp;c&lt;d:0.0-0" >)"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<![CDATA[x]]]]><![CDATA[>y]]>"), std::string::npos) << doc;
  // The zone z]]> is never written raw followed by &.
  EXPECT_EQ(doc.find("z]]>&"), std::string::npos);
  const std::string quoted = VastWrapperDocument({"d>e'f", "i", "b", "v", "z", "1"});
  // > becomes &gt; and ' becomes &#39;.
  EXPECT_NE(quoted.find(R"(<Ad id="d&gt;e&#39;f:0.0-0" >)"), std::string::npos) << quoted;
}

// Whatever bytes the DSP put in its ids, the document stays well-formed XML 1.0: characters XML
// cannot hold become U+FFFD, the rest (other languages included) stays.
TEST(VastWrapperDocument, CharactersXmlForbidsBecomeTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string adid;
    std::string attribute;  // the "id" of "Ad" before ":0.0-0"
  };
  // Control bytes other than tab, newline and CR become U+FFFD, while 0x7F stays. Both three-byte
  // sequences in the third case become U+FFFD. Bytes that form no valid UTF-8 become one U+FFFD
  // each, three for ED A0 80. Tab, newline and CR in the attribute become character references.
  // Valid multi-byte sequences, an existing U+FFFD included, stay.
  for (const Case& c :
       {Case{"a\x01z", "a" + fffd + "z"}, Case{"\x1f\x7f", fffd + "\x7f"},
        Case{"x\xEF\xBF\xBEy\xEF\xBF\xBF", "x" + fffd + "y" + fffd}, Case{"\xFF\xC3", fffd + fffd},
        Case{"\xED\xA0\x80", fffd + fffd + fffd}, Case{"t\tn\nr\r", "t&#x9;n&#xA;r&#xD;"},
        Case{"\xC3\xA9\xF0\x9F\x8E\xAC\xEF\xBF\xBD", "\xC3\xA9\xF0\x9F\x8E\xAC" + fffd}}) {
    SCOPED_TRACE(c.adid);
    const std::string doc =
        VastWrapperDocument({c.adid, "i" + c.adid, "b\x02", "v" + c.adid, "z\x03", "7"});
    // XmlWellFormedError gives nullopt for a well-formed document.
    EXPECT_EQ(testsupport::XmlWellFormedError(doc), std::nullopt) << doc;
    EXPECT_NE(doc.find("<Ad id=\"" + c.attribute + ":0.0-0\" >"), std::string::npos) << doc;
  }
  const std::string doc = VastWrapperDocument({"a", "i\x01]]>j", "b", "v", "z", "7"});
  // Inside CDATA the control byte becomes U+FFFD before ]]> is split.
  EXPECT_NE(doc.find("<![CDATA[i" + fffd + "]]]]><![CDATA[>j]]>"), std::string::npos) << doc;
}

// The wrapper reads back through the lenient reader as the VAST 4.1 Wrapper it claims to be.
TEST(VastWrapperDocument, ReadsAsAVast41Wrapper) {
  const std::string doc = VastWrapperDocument({"ad1", "imp", "bill", "vast", "5", "7"});
  const auto read = vastxml::ReadVast(doc);
  ASSERT_TRUE(read.WVAST41);
  const auto& w = read.WVAST41->Ad.Wrapper;
  EXPECT_EQ(read.WVAST41->Ad.Id, "ad1:0.0-0");
  ASSERT_EQ(w.Impression.size(), 2u);
  // The reader keeps the whitespace that surrounds the impression URL in the document.
  EXPECT_EQ(w.Impression[0].Value, "\n\t\t\timp\n\t\t");
  EXPECT_EQ(w.VASTAdTagURI, "vast");
  const auto& events = w.Creatives.at(0).Linear->TrackingEvents;
  ASSERT_EQ(events.size(), 13u);
  // resume is the last of the thirteen events, and its value keeps a trailing space from the
  // document.
  EXPECT_EQ(events[12].Value, Tracking("5", "7", "resume") + " ");
  // The reader's key is firstQuartile, while the URL's event text is firstquartile.
  EXPECT_EQ(events[1].Key, "firstQuartile");
}

redisClient::RedisClient& TestRedis() {
  // Made once, on first use, from the shared Redis address, and never deleted.
  static auto* client = [] {
    redisClient::Options o;
    o.address = testsupport::SharedRedisAddress();
    return new redisClient::RedisClient(o);  // outlives the background tasks that use it
  }();
  return *client;
}

TEST(HandOnVideoWin, StoresTheDocumentAndAnswersTheWrapper) {
  customapi::CustomResponse v;
  v.ID = "resp-9";
  v.AdID = "ad-9";
  v.CID = "camp-9";
  v.Bidderid = 42;
  v.BURL = BillingNoticeURL("resp-9", 42, "");
  v.Adm = testsupport::ReadFixture("vast/vast2_inline.xml");
  // Ad id, campaign id and response id joined by dashes, as VastWrapperKey builds them.
  const std::string key = "ad-9-camp-9-resp-9";
  testsupport::RawRedis raw(testsupport::SharedRedisAddress());
  // Deleted first, so the GET below sees only what this run stored.
  raw.Do({"DEL", key});

  const std::string zone = "77";
  const std::string bidder = "42";
  testsupport::LogCapture err(logger::Stderr);
  HandOnVideoWin(v, VideoWinContext{zone, bidder, TestRedis()});

  // The winner's markup is replaced by the wrapper document for its ids, billing URL, zone and
  // bidder.
  EXPECT_EQ(v.Adm, VastWrapperDocument({"ad-9", ImpTrackerURL("ad-9", "camp-9", "resp-9"), v.BURL,
                                        VastWrapperURL(key), "77", "42"}));
  const std::string line = err.Text();
  // The stderr line ends with a space, the wrapper URL and a newline.
  EXPECT_NE(line.find(" " + VastWrapperURL(key) + "\n"), std::string::npos) << line;

  // The store runs in the background.
  ASSERT_TRUE(executor::Background().Drain(std::chrono::seconds(30)));
  const redisClient::Reply stored = raw.Do({"GET", key});
  ASSERT_EQ(stored.type, redisClient::Reply::Type::String);
  vastxmlstructs::VastTypes back;
  // GetKey returns false on success and parses the stored VAST. The ad id comes from the fixture's
  // VAST 2 ad.
  ASSERT_FALSE(TestRedis().GetKey(key, back));
  ASSERT_TRUE(back.VAST2);
  EXPECT_EQ(back.VAST2->Ad.Id, "601364");
  // PTTL is in milliseconds, so the key was stored with more than 50 seconds to live.
  EXPECT_GT(raw.Do({"PTTL", key}).integer, 50000);
}

}  // namespace
}  // namespace ad
