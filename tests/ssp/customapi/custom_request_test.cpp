/*
 * Decodes JSON bodies into customapi::CustomRequest with json::Unmarshal, which returns an empty
 * optional on success or an error with a message. The tests pin the decoding rules: keys match
 * regardless of letter case, unknown keys are skipped, and null leaves members at their zero or
 * absent state. Raw members keep their source text, and integer members refuse strings, fractions,
 * exponents and out-of-range values. One value of the wrong kind fails the whole call, yet the
 * other members are still filled.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/json/json.h"
#include "ssp/customapi/custom_request.h"
#include "tests/support/fixture.h"

namespace {

using customapi::CustomRequest;

CustomRequest MustDecode(const std::string& body) {
  CustomRequest req;
  auto err = json::Unmarshal(body, req);
  // gtest evaluates the streamed message only when the expectation fails, so err->message is read
  // only when err holds an error.
  EXPECT_FALSE(err.has_value()) << err->message << " in " << body;
  return req;
}

TEST(CustomRequestRead, RealisticRequestFillsEveryRecord) {
  const std::string body = testsupport::ReadFixture("customapi/ad_request.json");
  // An empty fixture string would mean nothing was read, hence the ASSERT before decoding.
  ASSERT_FALSE(body.empty());
  CustomRequest req = MustDecode(body);

  EXPECT_EQ(req.ID, "7f3c9a2e-51b4-4c1d-9e0a-6d2f8b7c4a10");
  EXPECT_EQ(req.TMax, 180);
  ASSERT_EQ(req.Dsp.size(), 3u);
  EXPECT_EQ(req.Dsp[0].Ping_url, "http://dsp-one.example.com/openrtb/bid?sid=4411");
  EXPECT_EQ(req.Dsp[0].Gzip, 1);
  EXPECT_EQ(req.Dsp[0].Source->TS, 1718000000);
  EXPECT_DOUBLE_EQ(req.Dsp[0].SeconBidBuffer, 0.01);
  EXPECT_EQ(req.Dsp[1].Ver, "3.0");
  EXPECT_EQ(req.Dsp[1].Gzip, 0);  // a present 0 is not an absent gzip
  EXPECT_EQ(req.Dsp[1].Ext->Ads_txt->Auth_id, "f08c47fec0942fa0");
  // A dsp with no gzip key leaves Gzip absent, which differs from the present 0 in the entry
  // before it.
  EXPECT_FALSE(req.Dsp[2].Gzip.has_value());
  EXPECT_FALSE(req.Dsp[2].Ext.has_value());

  ASSERT_EQ(req.Imp.size(), 2u);
  EXPECT_EQ(req.Imp[0].Banner->W, 300);
  EXPECT_EQ(req.Imp[0].Pmp->Private, 1);
  EXPECT_EQ(req.Imp[0].Pmp->Deals[1].ID, "deal-silver-07");
  EXPECT_DOUBLE_EQ(req.Imp[0].Pmp->Deals[1].Flr, 1.25);
  // Raw ext members keep the text as written, spacing included.
  EXPECT_EQ(req.Imp[0].Pmp->Ext.text, R"({"source": "curated"})");
  EXPECT_EQ(req.Imp[0].Metric[0].Type, "viewability");
  EXPECT_EQ(req.Imp[1].Video->Protocols, (json::List<int64_t>{2, 3, 5, 6}));
  EXPECT_EQ(req.Imp[1].Video->CompanionAd[1].W, 728);
  EXPECT_FALSE(req.Imp[1].Video->BoxingAllowed.has_value());

  EXPECT_EQ(req.Site->ID, "4411");
  EXPECT_EQ(req.Site->Ext.SSP, "zu-exchange");
  EXPECT_EQ(req.Site->Publisher->Name, "Example Media");
  EXPECT_EQ(req.Site->PrivacyPolicy, 1);
  EXPECT_FALSE(req.App.has_value());
  EXPECT_EQ(req.Device->Geo->City, "New York");
  EXPECT_EQ(req.Device->Geo->UTCOffset, -240);
  EXPECT_EQ(req.Device->ConnType, 2);
  EXPECT_EQ(req.User->Data[0].Segment[1].Value, "high");
  EXPECT_EQ(req.User->YOB, 1984);
  EXPECT_EQ(req.Regs->Ccpa, "1YNN");
  EXPECT_EQ(req.Restrictions->Secure, 1);
  EXPECT_EQ(req.Restrictions->Battr, (json::List<int64_t>{1, 3, 6}));
  EXPECT_FALSE(req.Dooh.has_value());
}

TEST(CustomRequestRead, KeysMatchIgnoringLetterCase) {
  CustomRequest req = MustDecode(
      R"({"ID":"r1","TMax":100,"IMP":[{"Id":"1","Banner":{"W":300,"H":250}}],)"
      R"("DSP":[{"Ping_URL":"http://d","SECONBIDBUFFER":0.5}],"Site":{"ID":"77","SSP":"s"}})");
  EXPECT_EQ(req.ID, "r1");
  EXPECT_EQ(req.TMax, 100);
  ASSERT_EQ(req.Imp.size(), 1u);
  EXPECT_EQ(req.Imp[0].Banner->H, 250);
  EXPECT_EQ(req.Dsp[0].Ping_url, "http://d");
  EXPECT_DOUBLE_EQ(req.Dsp[0].SeconBidBuffer, 0.5);
  EXPECT_EQ(req.Site->ID, "77");  // the site's own member, not the embedded inventory's
  EXPECT_EQ(req.Site->Inventory.ID, "");
  // An ssp key written at the site level lands in Site->Ext.SSP.
  EXPECT_EQ(req.Site->Ext.SSP, "s");
}

TEST(CustomRequestRead, UnknownKeysAreIgnored) {
  // Unknown keys are skipped however deeply nested, and an imp holding only unknown keys still
  // counts as an element.
  CustomRequest req = MustDecode(R"({"id":"r","extra":{"deep":[1,{"x":null}]},"imp":[{"zz":1}]})");
  EXPECT_EQ(req.ID, "r");
  EXPECT_EQ(req.Imp.size(), 1u);
}

TEST(CustomRequestRead, NullLeavesMembersAbsentButRawHoldsNull) {
  CustomRequest req = MustDecode(
      R"({"id":null,"tmax":null,"dsp":null,"imp":[{"id":"1","video":null,"pmp":{"ext":null}}],)"
      R"("site":null,"device":{"geo":null,"ext":null},"user":null,"regs":null})");
  EXPECT_EQ(req.ID, "");
  // A null scalar stays at its zero value and a null list stays empty, while a null object member
  // stays absent.
  EXPECT_EQ(req.TMax, 0);
  EXPECT_TRUE(req.Dsp.empty());
  EXPECT_FALSE(req.Imp[0].Video.has_value());
  // A raw member given null keeps the text null instead of becoming absent.
  EXPECT_EQ(req.Imp[0].Pmp->Ext.text, "null");
  EXPECT_FALSE(req.Site.has_value());
  EXPECT_FALSE(req.Device->Geo.has_value());
  EXPECT_EQ(req.Device->Ext.text, "null");
  EXPECT_FALSE(req.User.has_value());
}

TEST(CustomRequestRead, RawJsonKeepsTheExactText) {
  const std::string ext = "{ \"a\" :\t[ 1 , 2 ],\n  \"b\": \"x  y\" }";
  CustomRequest req =
      MustDecode("{\"imp\":[{\"id\":\"1\",\"metric\":[{\"type\":\"t\",\"ext\":" + ext +
                 "}],\"pmp\":{\"ext\":" + ext + "}}],\"user\":{\"ext\":" + ext +
                 "},\"regs\":{\"ext\":  " + ext +
                 "  },\"restrictions\":{\"ext\":\"text\"},\"device\":{\"ext\":-1.50e3}}");
  EXPECT_EQ(req.Imp[0].Metric[0].Ext.text, ext);
  EXPECT_EQ(req.Imp[0].Pmp->Ext.text, ext);
  EXPECT_EQ(req.User->Ext.text, ext);
  EXPECT_EQ(req.Regs->Ext.text, ext);
  EXPECT_EQ(req.Restrictions->Ext.text, "\"text\"");
  // The value's own text is kept verbatim, without surrounding spaces (as in regs), with the
  // quotes of a string and with the spelling of a number such as -1.50e3.
  EXPECT_EQ(req.Device->Ext.text, "-1.50e3");
}

TEST(CustomRequestRead, RestrictionsCarrySecureAndTest) {
  CustomRequest req = MustDecode(R"({"restrictions":{"secure":1,"test":1,"bcat":["IAB25"]}})");
  EXPECT_EQ(req.Restrictions->Secure, 1);
  EXPECT_EQ(req.Restrictions->Test, 1);
  EXPECT_EQ(req.Restrictions->Bcat[0], "IAB25");
}

TEST(CustomRequestRead, PrivateAuctionIsAnEightBitInteger) {
  EXPECT_EQ(MustDecode(R"({"imp":[{"pmp":{"private_auction":127}}]})").Imp[0].Pmp->Private, 127);
  // Private is an 8-bit signed integer: 127 and -128 fit, while 300 and -129 appear among the
  // refused bodies below.
  EXPECT_EQ(MustDecode(R"({"imp":[{"pmp":{"private_auction":-128}}]})").Imp[0].Pmp->Private, -128);
}

// Each body holds one value of the wrong kind; the whole body then fails to decode.
class CustomRequestWrongKind : public ::testing::TestWithParam<const char*> {};

TEST_P(CustomRequestWrongKind, FailsTheWholeBody) {
  CustomRequest req;
  EXPECT_TRUE(json::Unmarshal(GetParam(), req).has_value()) << GetParam();
}

// Integer members refuse 1.5 and 1e2 as well as strings; 9223372036854775808 is one past the
// largest int64; dsp id, dsp cur and the native request must not be strings; a top-level array or
// string is not a request.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CustomRequestWrongKind,
    ::testing::Values(
        R"({"id":5})", R"({"id":true})", R"({"tmax":"100"})", R"({"tmax":1.5})", R"({"tmax":1e2})",
        R"({"tmax":9223372036854775808})", R"({"dsp":{}})", R"({"dsp":[{"id":"101"}]})",
        R"({"dsp":[{"gzip":"1"}]})", R"({"dsp":[{"seconBidBuffer":"0.1"}]})",
        R"({"dsp":[{"cur":"USD"}]})", R"({"imp":[{"pmp":{"private_auction":300}}]})",
        R"({"imp":[{"pmp":{"private_auction":-129}}]})", R"({"imp":[{"bidfloor":"0.5"}]})",
        R"({"imp":[{"banner":[]}]})", R"({"imp":[{"banner":{"mimes":"image/png"}}]})",
        R"({"imp":[{"video":{"protocols":[2,"3"]}}]})",
        R"({"imp":[{"native":{"request":"{\"assets\":[]}"}}]})", R"({"site":{"at":"2"}})",
        R"({"site":{"id":77}})", R"({"site":{"privacypolicy":true}})", R"({"app":{"paid":1.0}})",
        R"({"device":{"geo":{"lat":"40.1"}}})", R"({"user":{"yob":"1984"}})",
        R"({"regs":{"gdpr":"1"}})", R"({"restrictions":{"battr":[1.5]}})",
        R"({"dooh":{"pub":"p"}})", R"([])", R"("text")"));

TEST(CustomRequestRead, WrongKindStillFillsTheOtherMembers) {
  CustomRequest req;
  auto err = json::Unmarshal(R"({"id":"r1","tmax":"100","imp":[{"id":"1"}]})", req);
  ASSERT_TRUE(err.has_value());
  // Decoding goes on past the wrong kind, so ID and Imp are still filled, and the error names the
  // member tmax and the type int64.
  EXPECT_EQ(err->message, "json: cannot unmarshal string into Go struct field tmax of type int64");
  EXPECT_EQ(req.ID, "r1");
  EXPECT_EQ(req.Imp.size(), 1u);
}

TEST(CustomRequestRead, NativeRequestIsAnObjectWhoseNullAssetsStayAbsent) {
  CustomRequest req = MustDecode(
      R"({"imp":[{"id":"1","native":{"request":{"assets":[{"id":1,"req":1,"title":{"len":90}},)"
      R"(null,{"id":3,"img":{"type":3,"w":1200,"hmin":600,"mime":["image/jpeg"]}},)"
      R"({"id":4,"data":{"type":2,"len":140}},{"id":5,"video":{"mimes":["video/mp4"]}}]},)"
      R"("ver":"1.2","api":[3],"battr":[1]}}]})");
  // The assets key fills Asset, and a null element keeps its place as an absent entry, so the list
  // still has 5 members and the indices line up with the source.
  const auto& assets = req.Imp[0].Native->Request->Asset;
  ASSERT_EQ(assets.size(), 5u);
  EXPECT_EQ(assets[0]->Title->Len, 90);
  EXPECT_FALSE(assets[1].has_value());
  EXPECT_EQ(assets[2]->Img->Hmin, 600);
  EXPECT_EQ(assets[3]->Data->Len, 140);
  EXPECT_EQ(assets[4]->Video->Mimes[0], "video/mp4");
  EXPECT_EQ(req.Imp[0].Native->Ver, "1.2");
}

}  // namespace
