/*
 * Decodes openrtb3 responses from fixture files and inline JSON through json::Unmarshal and checks
 * the fields that were read. Decode reads a fixture under openrtb3/ into a fresh Response and
 * records a failure on any error while still returning what it read; FirstBid walks to the first
 * bid of the first seat. The tests cover display, video, audio and native answers, a no-bid answer
 * without seats, values of the wrong JSON kind, and keys written in another letter case.
 */
#include <gtest/gtest.h>

#include <string>

#include "openrtb/openrtb3/openrtb3.h"
#include "platform/json/json.h"
#include "tests/support/fixture.h"

namespace {

openrtb3::Response Decode(const std::string& fixture) {
  openrtb3::Response resp;
  auto err = json::Unmarshal(testsupport::ReadFixture("openrtb3/" + fixture), resp);
  // The error message is streamed only when there is an error, so a passing decode prints nothing
  // more.
  EXPECT_FALSE(err.has_value()) << fixture << ": " << (err ? err->message : "");
  return resp;
}

const openrtb3::Bid& FirstBid(const openrtb3::Response& resp) {
  // A default bid handed back when there is none, so callers can keep reading fields after the
  // recorded failure; being static, the returned reference stays valid.
  static const openrtb3::Bid none;
  // Bid entries are optional, so a null first entry counts as missing just like an empty list.
  if (resp.SeatBid.empty() || resp.SeatBid[0].Bid.empty() || !resp.SeatBid[0].Bid[0]) {
    ADD_FAILURE() << "no first bid";
    return none;
  }
  return *resp.SeatBid[0].Bid[0];
}

TEST(Openrtb3Response, DisplayAnswerFillsEveryMember) {
  const openrtb3::Response resp = Decode("response_display.json");
  EXPECT_EQ(resp.ID, "r-8841");
  EXPECT_EQ(resp.BidID, "b-7f3a");
  EXPECT_EQ(resp.Cur, "USD");
  EXPECT_EQ(resp.CData, "opaque-77");
  EXPECT_EQ(resp.NBR, openrtb3::NoBidUnknownError);
  // Ext keeps the raw text as it stood in the fixture, including the space after the colon.
  EXPECT_EQ(resp.Ext.text, R"({"debug": false})");
  ASSERT_EQ(resp.SeatBid.size(), 1u);
  EXPECT_EQ(resp.SeatBid[0].Seat, "seat-12");
  EXPECT_EQ(resp.SeatBid[0].Ext.text, "{}");

  const openrtb3::Bid& bid = FirstBid(resp);
  EXPECT_EQ(bid.ID, "bid-1");
  EXPECT_EQ(bid.Item, "1");
  EXPECT_DOUBLE_EQ(bid.Price, 1.85);
  EXPECT_EQ(bid.Deal, "deal-a");
  EXPECT_EQ(bid.CID, "camp-9");
  EXPECT_EQ(bid.Tactic, "t-3");
  EXPECT_EQ(bid.PURL, "https://dsp.example/pending?p=${AUCTION_PRICE}");
  EXPECT_EQ(bid.BURL, "https://dsp.example/bill?p=${AUCTION_PRICE}");
  EXPECT_EQ(bid.NURL, "https://dsp.example/win?p=${AUCTION_PRICE}");
  EXPECT_EQ(bid.LURL, "https://dsp.example/loss?r=${AUCTION_LOSS}");
  EXPECT_EQ(bid.Exp, 300);
  EXPECT_EQ(bid.MID, "m-55");
  ASSERT_EQ(bid.Macro.size(), 2u);
  ASSERT_TRUE(bid.Macro[0].has_value());
  EXPECT_EQ(bid.Macro[0]->Key, "CLICK");
  EXPECT_EQ(bid.Macro[0]->Value, "https://c.example/");
  // A null entry in the macro list is kept as an empty optional, so the list still has two
  // elements.
  EXPECT_FALSE(bid.Macro[1].has_value());
  EXPECT_EQ(bid.Ext.text, R"({"dsp": {"rank": 1}})");

  ASSERT_TRUE(bid.Media && bid.Media->Ad && bid.Media->Display);
  EXPECT_EQ(bid.Media->Ad->ID, "ad-314");
  EXPECT_EQ(bid.Media->Ad->Adomain, (json::List<std::string>{"brand.example"}));
  EXPECT_EQ(bid.Media->Ad->Cat, (json::List<std::string>{"IAB3-1"}));
  EXPECT_EQ(bid.Media->Ad->Lang, "en");
  EXPECT_EQ(bid.Media->Ad->Attr, (json::List<int64_t>{1, 3}));
  EXPECT_EQ(bid.Media->Secure, 1);
  EXPECT_EQ(bid.Media->Display->Ctype, (json::List<int64_t>{2}));
  EXPECT_EQ(bid.Media->Display->Adm, R"(<div><a href="https://brand.example/">)"
                                     R"(<img src="https://cdn.example/300x250.png"></a></div>)");
  ASSERT_TRUE(bid.Media->Display->Event);
  EXPECT_EQ(bid.Media->Display->Event->Type, 1);
  EXPECT_EQ(bid.Media->Display->Event->Method, 1);
  EXPECT_EQ(bid.Media->Display->Event->URL, "https://t.example/imp");
  // Only the media kinds present in the fixture are set; the others stay empty.
  EXPECT_FALSE(bid.Media->Video);
  EXPECT_FALSE(bid.Media->Audio);
}

TEST(Openrtb3Response, VideoAnswerKeepsTheVastMarkup) {
  const openrtb3::Response resp = Decode("response_video.json");
  EXPECT_EQ(resp.Cur, "EUR");
  const openrtb3::Bid& bid = FirstBid(resp);
  EXPECT_EQ(bid.Item, "imp-v");
  EXPECT_DOUBLE_EQ(bid.Price, 12.5);
  ASSERT_TRUE(bid.Media && bid.Media->Video);
  EXPECT_FALSE(bid.Media->Display);
  const openrtb3::VideoRes& video = *bid.Media->Video;
  EXPECT_EQ(video.Dur, 30);
  // rfind from position 0 can only match at the start, so this checks that the markup begins with
  // the VAST tag.
  EXPECT_EQ(video.Adm.rfind("<VAST version=\"4.1\">", 0), 0u);
  EXPECT_NE(video.Adm.find("<![CDATA[https://cdn.example/spot.mp4]]>"), std::string::npos);
  EXPECT_EQ(video.Curl, "https://cdn.example/vast.xml");
  EXPECT_EQ(video.Api, (json::List<int64_t>{7}));
  EXPECT_EQ(video.Ctype, (json::List<int64_t>{3, 6}));
}

TEST(Openrtb3Response, AudioAndNativeAnswers) {
  const openrtb3::Response resp = Decode("response_audio.json");
  ASSERT_EQ(resp.SeatBid.size(), 1u);
  ASSERT_EQ(resp.SeatBid[0].Bid.size(), 2u);
  // One seat carries two bids with different media: the first audio, the second a native display.
  const openrtb3::Bid& audio = *resp.SeatBid[0].Bid[0];
  EXPECT_DOUBLE_EQ(audio.Price, 4);
  ASSERT_TRUE(audio.Media && audio.Media->Audio);
  EXPECT_EQ(audio.Media->Audio->Dur, 15);
  EXPECT_NE(audio.Media->Audio->Adm.find("audio/mpeg"), std::string::npos);

  const openrtb3::Bid& native = *resp.SeatBid[0].Bid[1];
  ASSERT_TRUE(native.Media && native.Media->Display && native.Media->Display->Native);
  const openrtb3::Nativeres& res = *native.Media->Display->Native;
  // A native answer carries its assets in Native and leaves the display markup empty.
  EXPECT_TRUE(native.Media->Display->Adm.empty());
  ASSERT_EQ(res.Asset.size(), 2u);
  EXPECT_EQ(res.Asset[0].Id, 0);
  ASSERT_TRUE(res.Asset[0].Title);
  EXPECT_EQ(res.Asset[0].Title->Text, "Listen now");
  EXPECT_EQ(res.Asset[1].Required, 1);
  EXPECT_EQ(res.Asset[1].Img, "https://cdn.example/i.png");
  EXPECT_EQ(res.Asset[1].W, 120);
  EXPECT_EQ(res.Asset[1].H, 80);
  ASSERT_TRUE(res.Asset[1].Link);
  EXPECT_EQ(res.Asset[1].Link->Trkr, (json::List<std::string>{"https://t.example/c"}));
  ASSERT_TRUE(res.Link);
  EXPECT_EQ(res.Link->Url, "https://brand.example/landing");
}

TEST(Openrtb3Response, NoBidReasonWithoutSeats) {
  const openrtb3::Response resp = Decode("response_nbr.json");
  EXPECT_EQ(resp.ID, "r-nobid");
  EXPECT_EQ(resp.NBR, openrtb3::NoBidUnmatchedUser);
  EXPECT_TRUE(resp.SeatBid.empty());
  // is_nil tells a nil list apart from an empty one; this answer decodes to a nil seat list.
  EXPECT_TRUE(resp.SeatBid.is_nil());
}

// A price given as a string stops decoding, and the error message names the price member.
TEST(Openrtb3Response, PriceAsTextFailsTheDecoding) {
  openrtb3::Response resp;
  auto err = json::Unmarshal(testsupport::ReadFixture("openrtb3/response_price_text.json"), resp);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("price"), std::string::npos) << err->message;
}

// Each text must fail to decode: nbr as a string, the seat's package as 300, exp as a fraction,
// adm as a number, and seatbid as an object instead of a list.
TEST(Openrtb3Response, WrongKindsFail) {
  const char* cases[] = {
      R"({"id":"x","nbr":"8"})",
      R"({"id":"x","seatbid":[{"package":300}]})",
      R"({"id":"x","seatbid":[{"bid":[{"id":"b","exp":1.5}]}]})",
      R"({"id":"x","seatbid":[{"bid":[{"id":"b","media":{"display":{"adm":7}}}]}]})",
      R"({"id":"x","seatbid":{}})",
  };
  for (const char* text : cases) {
    openrtb3::Response resp;
    EXPECT_TRUE(json::Unmarshal(text, resp).has_value()) << text;
  }
}

// Keys are matched to fields without regard to letter case, so ID, SeatBid, Bid, Item and PRICE
// all land in their fields.
TEST(Openrtb3Response, KeysMatchInAnyLetterCase) {
  openrtb3::Response resp;
  ASSERT_FALSE(json::Unmarshal(R"({"ID":"u","SeatBid":[{"Bid":[{"Item":"7","PRICE":2}]}]})", resp));
  EXPECT_EQ(resp.ID, "u");
  ASSERT_EQ(resp.SeatBid.size(), 1u);
  ASSERT_TRUE(resp.SeatBid[0].Bid[0]);
  EXPECT_EQ(resp.SeatBid[0].Bid[0]->Item, "7");
  EXPECT_DOUBLE_EQ(resp.SeatBid[0].Bid[0]->Price, 2);
}

}  // namespace
