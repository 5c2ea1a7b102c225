/*
 * Checks how bid fields are put into a DSP's notice URL. PlainPrice turns a price into two-decimal
 * text. replaceMacros substitutes the ${AUCTION_*} and ${OPENRTB_*} macros one step at a time and
 * returns nullopt once the result would pass a length limit. ReplaceAll swaps one pattern in
 * place. The :BF price macros insert the enciphered price as hex. The tests pin the step order
 * through member values that themselves hold macros, and which family logs its cipher lines.
 */
#include "ssp/ad/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding/hex.h"
#include "platform/settings/settings.h"
#include "ssp/blowfishClient/blowfish.h"
#include "ssp/logger/logger.h"
#include "tests/support/log_capture.h"

namespace {

// Every member gets a distinct value, so each macro's output in an expected URL shows which member
// it came from.
customapi::CustomResponse Bid() {
  customapi::CustomResponse bid;
  bid.ID = "resp-1";
  bid.BidID = "bid-9";
  bid.Imp = "imp-2";
  bid.Price = 1.5;
  bid.Seat = "seat-3";
  bid.AdID = "ad-4";
  bid.Currency = "USD";
  bid.CID = "camp-5";
  return bid;
}

// Builds the expected :BF text the same way as the code: the PlainPrice text, enciphered under
// settings' price_key, then hex-encoded. One 8-byte Blowfish block shows as 16 hex digits.
std::string Sealed(double price) {
  return encoding::HexEncode(
      blowfishClient::BlowfishEncrypt(ad::PlainPrice(price), settings::Get().price_key).bytes);
}

// 2.675 has no exact double, and the stored value lies just below it, so rounding the exact value
// gives 2.67. 1e21 comes out in full digits, not exponent form, and -0.001 keeps its sign.
TEST(PlainPrice, TwoDecimalsFromTheExactValue) {
  const struct {
    double price;
    const char* text;
  } cases[] = {
      {0, "0.00"},
      {2, "2.00"},
      {-1.5, "-1.50"},
      {0.125, "0.12"},  // an exact half goes to the even digit
      {0.375, "0.38"},
      {1.005, "1.00"},  // held just below the half
      {0.005, "0.01"},  // held just above it
      {2.675, "2.67"},
      {12345.67, "12345.67"},
      {1e-7, "0.00"},
      {-0.001, "-0.00"},
      {1e21, "1000000000000000000000.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ad::PlainPrice(c.price), c.text) << c.price;
  }
}

// Both names of a member give the same value and every occurrence is replaced. Names match only in
// upper case with a closing brace, so ${auction_price}, ${Auction_ID} and the unclosed
// ${AUCTION_ID stay as written. ${AUCTION_LOSS} gives 102.
TEST(ReplaceMacros, SubstitutesEveryMacroOfBothFamilies) {
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"", ""},
      {"http://dsp.example/win?a=1&b=${UNKNOWN}", "http://dsp.example/win?a=1&b=${UNKNOWN}"},
      {"${AUCTION_ID}/${OPENRTB_ID}/${AUCTION_BID_ID}/${OPENRTB_BID_ID}",
       "resp-1/resp-1/bid-9/bid-9"},
      {"${AUCTION_IMP_ID}/${OPENRTB_ITEM_ID}/${AUCTION_SEAT_ID}/${OPENRTB_SEAT_ID}",
       "imp-2/imp-2/seat-3/seat-3"},
      {"${AUCTION_AD_ID}/${OPENRTB_MEDIA_ID}/${AUCTION_CURRENCY}/${OPENRTB_CURRENCY}",
       "ad-4/ad-4/USD/USD"},
      {"p=${AUCTION_PRICE}&q=${OPENRTB_PRICE}", "p=1.50&q=1.50"},
      {"l=${AUCTION_LOSS}&m=${OPENRTB_LOSS}", "l=102&m=102"},
      {"${AUCTION_ID}${AUCTION_ID}-${AUCTION_ID}", "resp-1resp-1-resp-1"},
      {"${auction_price}&${Auction_ID}&${AUCTION_ID",
       "${auction_price}&${Auction_ID}&${AUCTION_ID"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ad::replaceMacros(Bid(), c.url), c.want) << c.url;
  }
}

TEST(ReplaceMacros, PriceFormsAndValues) {
  auto bid = Bid();
  bid.Price = 2;
  EXPECT_EQ(ad::replaceMacros(bid, "p=${AUCTION_PRICE}"), "p=2.00");
  bid.Price = -1.5;
  EXPECT_EQ(ad::replaceMacros(bid, "p=${OPENRTB_PRICE}"), "p=-1.50");
}

TEST(ReplaceMacros, EmptyMembersRemoveTheirMacrosAndInsertedTextIsSubstitutedLater) {
  customapi::CustomResponse bid;
  EXPECT_EQ(ad::replaceMacros(bid, "a${AUCTION_ID}b${OPENRTB_SEAT_ID}c${AUCTION_CURRENCY}"), "abc");

  bid = Bid();
  bid.Seat = "s${AUCTION_CURRENCY}";
  EXPECT_EQ(ad::replaceMacros(bid, "seat=${AUCTION_SEAT_ID}"), "seat=sUSD");
  bid.ID = "x${AUCTION_ID}";  // a step does not rescan what it inserted
  EXPECT_EQ(ad::replaceMacros(bid, "${AUCTION_ID}"), "x${AUCTION_ID}");
}

// The result shows the step order. OPENRTB_ID inserts ID, then the bid-id step fills both
// ${AUCTION_BID_ID}, and the seat, loss and imp steps run after that. ${AUCTION_ID} survives
// because its step already ran.
TEST(ReplaceMacros, ValuesInsertedEarlierAreSubstitutedByEveryLaterStep) {
  auto bid = Bid();
  bid.ID = "<${AUCTION_BID_ID}|${AUCTION_ID}>";
  bid.BidID = "${OPENRTB_SEAT_ID}${AUCTION_IMP_ID}";
  bid.Seat = "S${AUCTION_LOSS}";
  EXPECT_EQ(ad::replaceMacros(bid, "a=${OPENRTB_ID}&b=${AUCTION_BID_ID}"),
            "a=<S102imp-2|${AUCTION_ID}>&b=S102imp-2");
}

// What substitution may produce is bounded, and the work stops at the bound: a 10 KB id in
// 10,000 macros (a 100 MB result unbounded) gives nothing, as does a URL already too long.
TEST(ReplaceMacros, GrowthPastTheLimitGivesNothing) {
  auto bid = Bid();
  bid.ID = std::string(10000, 'i');
  std::string url;
  for (int i = 0; i < 10000; ++i) {
    url += "${AUCTION_ID}";
  }
  EXPECT_EQ(ad::replaceMacros(bid, url, 16384), std::nullopt);
  EXPECT_EQ(ad::replaceMacros(bid, std::string(16385, 'u'), 16384), std::nullopt);
  EXPECT_EQ(ad::replaceMacros(bid, std::string(16384, 'u'), 16384), std::string(16384, 'u'));
  // x plus the 10,000-byte ID is 10,001 bytes, so a limit of exactly that passes and one less
  // refuses.
  EXPECT_EQ(ad::replaceMacros(bid, "x${AUCTION_ID}", 10001), "x" + bid.ID);
  EXPECT_EQ(ad::replaceMacros(bid, "x${AUCTION_ID}", 10000), std::nullopt);
  bid.ID = "a${OPENRTB_ID}";  // chained growth is bounded the same way
  EXPECT_EQ(ad::replaceMacros(bid, "${AUCTION_ID}${AUCTION_ID}", 8), std::nullopt);
  // ${AUCTION_ID} becomes a${OPENRTB_ID} (14 bytes). The OPENRTB_ID step then replaces that one
  // macro, giving aa${OPENRTB_ID} (15 bytes, under 16); it does not rescan what it inserted.
  EXPECT_EQ(ad::replaceMacros(bid, "${AUCTION_ID}", 16), "aa${OPENRTB_ID}");

  // 200,000 macros of 13 bytes make 2,600,000 bytes; with the limit set to that size, they must
  // shrink to 200,000 copies of x.
  std::string many(200000 * 13, '\0');
  for (size_t i = 0; i < 200000; ++i) {
    many.replace(i * 13, 13, "${AUCTION_ID}");
  }
  bid.ID = "x";
  EXPECT_EQ(ad::replaceMacros(bid, many, many.size()), std::string(200000, 'x'));
}

TEST(ReplaceAll, IsOneCopyAndStopsAtTheLimit) {
  std::string text = "{days}-{days}-{x}";
  EXPECT_TRUE(ad::ReplaceAll(text, "{days}", "30"));
  EXPECT_EQ(text, "30-30-{x}");
  // 30-30-{x} is 9 bytes, and two 3000s would make it 13, past 10: the call returns false and
  // leaves the text alone.
  EXPECT_FALSE(ad::ReplaceAll(text, "30", "3000", 10));
  EXPECT_EQ(text, "30-30-{x}") << "unchanged when refused";
  EXPECT_TRUE(ad::ReplaceAll(text, "30", "", 10));
  EXPECT_EQ(text, "--{x}");
}

// A family's :BF form takes its price and leaves that family's plain macro unreplaced. The other
// family's plain macro still gets the PlainPrice text.
TEST(ReplaceMacros, EncipheredMacroWinsOverThePlainOneOfItsFamily) {
  const auto bid = Bid();
  const std::string hex = Sealed(bid.Price);
  ASSERT_EQ(hex.size(), 16u);
  EXPECT_EQ(ad::replaceMacros(bid, "a=${AUCTION_PRICE:BF}&b=${AUCTION_PRICE}"),
            "a=" + hex + "&b=${AUCTION_PRICE}");
  EXPECT_EQ(ad::replaceMacros(bid, "a=${AUCTION_PRICE:BF}&b=${OPENRTB_PRICE}"),
            "a=" + hex + "&b=1.50");
  EXPECT_EQ(ad::replaceMacros(bid, "a=${OPENRTB_PRICE:BF}&b=${OPENRTB_PRICE}&c=${AUCTION_PRICE}"),
            "a=" + hex + "&b=${OPENRTB_PRICE}&c=1.50");
}

TEST(ReplaceMacros, OnlyTheAuctionFamilyWritesTheCipherLines) {
  auto bid = Bid();
  bid.Price = 1234567;
  const std::string hex = Sealed(bid.Price);
  ASSERT_EQ(hex.size(), 32u) << "1234567.00 takes two blocks";

  // The auction :BF step writes two lines to stdout: the price in exponent form, then the cipher
  // bytes in decimal within brackets. The loop below rebuilds the second line from the hex.
  testsupport::LogCapture out(logger::Stdout);
  EXPECT_EQ(ad::replaceMacros(bid, "a=${AUCTION_PRICE:BF}&b=${OPENRTB_PRICE:BF}"),
            "a=" + hex + "&b=" + hex);
  std::string bytes_line = "[";
  for (size_t i = 0; i < hex.size(); i += 2) {
    bytes_line += (i == 0 ? "" : " ") + std::to_string(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  bytes_line += "]";
  EXPECT_EQ(out.Text(), "1.234567e+06\n" + bytes_line + "\n");

  // A fresh capture, showing that the OPENRTB :BF macro alone writes nothing.
  testsupport::LogCapture quiet(logger::Stdout);
  ad::replaceMacros(bid, "b=${OPENRTB_PRICE:BF}");
  EXPECT_EQ(quiet.Text(), "");
}

TEST(ReplaceMacros, SealedPriceIsLowercaseHexOfThePaddedPlainText) {
  auto bid = Bid();
  bid.Price = 12345.67;  // eight characters: a whole block of padding follows
  const std::string got = ad::replaceMacros(bid, "${AUCTION_PRICE:BF}").value();
  EXPECT_EQ(got.size(), 32u);
  EXPECT_EQ(got.find_first_not_of("0123456789abcdef"), std::string::npos) << got;
  EXPECT_EQ(got, Sealed(12345.67));
}

}  // namespace
