#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/json/json.h"
#include "ssp/customapi/custom_response.h"

namespace {

using customapi::CustomResponse;

// Bidderid and NURL are set yet absent from the output, while id, imp, adm and price are written
// even when empty or zero.
TEST(CustomResponseWrite, EmptyOptionalMembersAreLeftOutAndRequiredOnesKept) {
  CustomResponse r;
  r.Bidderid = 101;
  r.NURL = "http://win";
  EXPECT_EQ(json::Marshal(r).text, R"({"id":"","imp":"","adm":"","price":0})");
}

TEST(CustomResponseWrite, FullWinnerInOrderWithMarkupEscaped) {
  CustomResponse r;
  r.ID = "resp-1";
  r.BidID = "bid-9";
  r.Currency = "USD";
  r.Seat = "seat-a";
  r.Imp = "1";
  r.AdID = "ad-7";
  r.CID = "c-3";
  r.Adm = "<div class=\"ad\">a & b</div>\n";
  r.Price = 1.75;
  r.Bidderid = 101;
  r.NURL = "http://win?p=${AUCTION_PRICE}";
  r.BURL = "http://relay/billing_notice?id=x&burl=aHR0cA%3D%3D";
  EXPECT_EQ(json::Marshal(r).text,
            R"({"id":"resp-1","bidid":"bid-9","cur":"USD","seat":"seat-a","imp":"1",)"
            R"("adid":"ad-7","cid":"c-3",)"
            R"("adm":"\u003cdiv class=\"ad\"\u003ea \u0026 b\u003c/div\u003e\n",)"
            R"("price":1.75,"burl":"http://relay/billing_notice?id=x\u0026burl=aHR0cA%3D%3D"})");
}

// Map keys are ordered as text, so "10" is written before "2".
TEST(CustomResponseWrite, AnswerMapIsWrittenInKeyOrder) {
  std::map<std::string, CustomResponse> ads;
  ads["2"].Imp = "2";
  ads["10"].Imp = "10";
  EXPECT_EQ(json::Marshal(ads).text, R"({"10":{"id":"","imp":"10","adm":"","price":0},)"
                                     R"("2":{"id":"","imp":"2","adm":"","price":0}})");
}

TEST(CustomResponseRead, BidderIdAndWinUrlAreNotReadFromJson) {
  CustomResponse r;
  // A falsy result means success; the unread keys cause no error, and the other members are still
  // filled.
  ASSERT_FALSE(json::Unmarshal(R"({"id":"x","Bidderid":5,"nurl":"http://n","price":2})", r));
  EXPECT_EQ(r.ID, "x");
  EXPECT_EQ(r.Bidderid, 0);
  EXPECT_EQ(r.NURL, "");
  EXPECT_DOUBLE_EQ(r.Price, 2);
}

}  // namespace
