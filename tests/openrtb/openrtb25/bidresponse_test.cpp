/*
 * Checks json::Unmarshal and json::Marshal on openrtb::BidResponse using fixture files and inline
 * bodies. The round-trip suite reads each fixture's .json body and its .expected compact text. It
 * decodes, encodes and compares, then decodes that output once more to show the text is a fixed
 * point. Other tests check what decoding fills in, such as native answers and null bids kept as
 * empty slots, and that a member of the wrong JSON kind fails the whole decode.
 */
#include <gtest/gtest.h>

#include <string>

#include "openrtb/openrtb2.5/bidresponse.h"
#include "platform/json/json.h"
#include "platform/text/ascii.h"
#include "tests/support/fixture.h"

namespace {

using openrtb::BidResponse;

class BidResponseRoundTrip : public ::testing::TestWithParam<const char*> {};

// Answers in the shapes bidders send: decoding and encoding again gives the compact text, and
// that text is stable under another round.
TEST_P(BidResponseRoundTrip, EncodesToTheExpectedCompactText) {
  const std::string name = std::string("openrtb25/responses/") + GetParam();
  const std::string body = testsupport::ReadFixture(name + ".json");
  // Blanks an editor leaves around the expected text are trimmed, so only the compact text is
  // compared.
  const std::string want(
      ascii::Trim(testsupport::ReadFixture(name + ".expected"), testsupport::kEditorBlanks));
  ASSERT_FALSE(body.empty());
  ASSERT_FALSE(want.empty());

  BidResponse resp;
  auto err = json::Unmarshal(body, resp);
  ASSERT_FALSE(err.has_value()) << err->message;
  auto out = json::Marshal(resp);
  ASSERT_FALSE(out.error.has_value());
  EXPECT_EQ(out.text, want);

  // A second round from the encoder's own output must give the same text, so encoding is stable.
  BidResponse again;
  ASSERT_FALSE(json::Unmarshal(out.text, again));
  EXPECT_EQ(json::Marshal(again).text, want);
}

// Each value names a .json and .expected pair under openrtb25/responses.
INSTANTIATE_TEST_SUITE_P(Fixtures, BidResponseRoundTrip,
                         ::testing::Values("multi_seat", "native_admobject", "nulls_in_lists",
                                           "escapes_in_adm", "no_bid", "empty_seatbid"));

TEST(BidResponseRead, FillsSeatsBidsAndNativeResponse) {
  BidResponse resp;
  ASSERT_FALSE(
      json::Unmarshal(testsupport::ReadFixture("openrtb25/responses/native_admobject.json"), resp));
  ASSERT_EQ(resp.SeatBid.size(), 1u);
  // Bid entries are optional, hence the dereference; in this fixture the first entry is present.
  const openrtb::Bid& bid = *resp.SeatBid[0].Bid[0];
  EXPECT_DOUBLE_EQ(bid.Price, 0.85);
  const openrtb::Nativeres& native = *bid.Admobject->Nativeres;
  ASSERT_EQ(native.Asset.size(), 6u);
  EXPECT_EQ(native.Asset[1].Img->W, 1200);
  // Decoding keeps an ext's raw text, spaces included; compaction happens only when writing.
  EXPECT_EQ(native.Asset[1].Img->Ext.text, R"({ "dominant" : "#ffffff" })");
  EXPECT_EQ(native.Asset[2].Data->Value, "Garden & Co");
  EXPECT_EQ(native.Asset[4].Video->Vasttag, R"(<VAST version="4.0"><Ad id="1"/></VAST>)");
  EXPECT_EQ(native.Link->Trkr.size(), 2u);
  EXPECT_EQ(resp.Currency, "EUR");
}

// null entries decode to empty optionals in place, so positions are kept; the second seat's
// missing bid list stays nil rather than made empty.
TEST(BidResponseRead, NullBidEntriesStayInTheList) {
  BidResponse resp;
  ASSERT_FALSE(
      json::Unmarshal(testsupport::ReadFixture("openrtb25/responses/nulls_in_lists.json"), resp));
  ASSERT_EQ(resp.SeatBid[0].Bid.size(), 3u);
  EXPECT_FALSE(resp.SeatBid[0].Bid[0].has_value());
  EXPECT_EQ(resp.SeatBid[0].Bid[1]->ID, "x-1");
  EXPECT_FALSE(resp.SeatBid[0].Bid[2].has_value());
  EXPECT_TRUE(resp.SeatBid[1].Bid.is_nil());
}

// A response without seats still writes seatbid as null, and so does a default-built one.
TEST(BidResponseWrite, OnlyIdMeansNoSeatsWrittenAsNull) {
  BidResponse resp;
  ASSERT_FALSE(json::Unmarshal(R"({"id":"r"})", resp));
  EXPECT_TRUE(resp.SeatBid.empty());
  EXPECT_EQ(json::Marshal(resp).text, R"({"id":"r","seatbid":null})");
  EXPECT_EQ(json::Marshal(BidResponse{}).text, R"({"id":"","seatbid":null})");
}

// A default Bid still writes id, impid and price, and an empty entry writes null in its slot.
TEST(BidResponseWrite, BidWritesIdImpAndPriceEvenWhenEmpty) {
  BidResponse resp;
  resp.SeatBid.emplace_back();
  resp.SeatBid[0].Bid.emplace_back(openrtb::Bid{});
  resp.SeatBid[0].Bid.emplace_back(std::nullopt);
  EXPECT_EQ(json::Marshal(resp).text,
            R"({"id":"","seatbid":[{"bid":[{"id":"","impid":"","price":0},null]}]})");
}

// Each body has one member of the wrong kind: a number id, an object for seatbid or asset, a
// number for a bid, a string price or nbr, a fractional w. Each must make the decode fail.
TEST(BidResponseRead, WrongKindsFail) {
  for (const char* body :
       {R"({"id":1})", R"({"seatbid":{}})", R"({"seatbid":[{"bid":[1]}]})",
        R"({"seatbid":[{"bid":[{"price":"1.2"}]}]})", R"({"seatbid":[{"bid":[{"w":300.5}]}]})",
        R"({"nbr":"2"})", R"({"seatbid":[{"bid":[{"admobject":{"native":{"asset":{}}}}]}]})"}) {
    BidResponse resp;
    EXPECT_TRUE(json::Unmarshal(body, resp).has_value()) << body;
  }
}

}  // namespace
