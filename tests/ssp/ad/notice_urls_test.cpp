/*
 * Checks the URLs that point DSP notices and video tracking back at settings' public_base_url.
 * Win, billing and loss notice URLs carry the DSP's own URL as query-escaped base64. They end in a
 * sig over the path, id, bidder id and that URL. VAST tracking URLs sign their zone, exchange and
 * event the same way, while impression-tracker and wrapper URLs carry no signature. UrlSignature
 * must tell apart any change of a field, of a field boundary or of the field count, and
 * ValidUrlSignature must refuse every other signature.
 */
#include "ssp/ad/notice_urls.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/encoding/base64.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"

namespace {

// Read on each call, so expected URLs use the same configured base as the code under test.
std::string Base() { return settings::Get().public_base_url; }

// Undoes the query escaping the way a query parser reads a value.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // A % is decoded only when two characters follow it; one too close to the end is copied as it
    // stands. Each + reads back as a space.
    if (value[i] == '%' && i + 2 < value.size()) {
      out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(value[i] == '+' ? ' ' : value[i]);
    }
  }
  return out;
}

TEST(NoticeUrls, BaseIsTheConfiguredPublicUrl) {
  // The base has no trailing slash, so appending /win_notice and the like gives exactly one slash.
  EXPECT_EQ(Base().rfind("http://", 0), 0u);
  EXPECT_NE(Base().back(), '/');
}

TEST(NoticeUrls, NoticeFormsCarryEscapedBase64AndTheirSignature) {
  const std::string nurl = "http://dsp.example/win?p=>>>&q=???";
  // The base64 of nurl with +, / and = escaped as %2B, %2F and %3D. The round trip at the end
  // proves it decodes back to nurl.
  const std::string value = "aHR0cDovL2RzcC5leGFtcGxlL3dpbj9wPT4%2BPiZxPT8%2FPw%3D%3D";
  // Signed fields are the path, the raw id, the bidder id as decimal text, and the DSP URL as
  // given, not its encoded form.
  auto sig = [&](std::string_view path, std::string_view id, std::string_view bidder) {
    return "&sig=" + ad::UrlSignature({path, id, bidder, nurl});
  };
  EXPECT_EQ(ad::NoticeValue(nurl), value);
  EXPECT_EQ(ad::WinNoticeURL("resp-1", 7, nurl), Base() + "/win_notice?id=resp-1&bidderid=7&nurl=" +
                                                     value + sig("/win_notice", "resp-1", "7"));
  EXPECT_EQ(ad::BillingNoticeURL("resp-1", 7, nurl),
            Base() + "/billing_notice?id=resp-1&bidderid=7&burl=" + value +
                sig("/billing_notice", "resp-1", "7"));
  // A negative bidder id keeps its minus sign, both in the query and in the signed field.
  EXPECT_EQ(ad::LossNoticeURL("resp-2", -3, nurl),
            Base() + "/loss_notice?id=resp-2&bidderid=-3&lurl=" + value +
                sig("/loss_notice", "resp-2", "-3"));

  const auto back = encoding::Base64Decode(Unescape(value));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.data, nurl);
}

TEST(NoticeUrls, EmptyBidderUrlLeavesTheKeyWithAnEmptyValue) {
  // An empty DSP URL still writes its key with nothing after =, and is signed as an empty last
  // field.
  EXPECT_EQ(ad::WinNoticeURL("r", 1, ""), Base() + "/win_notice?id=r&bidderid=1&nurl=&sig=" +
                                              ad::UrlSignature({"/win_notice", "r", "1", ""}));
  EXPECT_EQ(ad::BillingNoticeURL("r", 1, ""),
            Base() + "/billing_notice?id=r&bidderid=1&burl=&sig=" +
                ad::UrlSignature({"/billing_notice", "r", "1", ""}));
}

// A signature vouches for every field and for where each one ends: changing, moving a byte
// across a boundary, adding or dropping a field each gives another signature.
TEST(UrlSignature, BindsEveryFieldAndItsBounds) {
  using Fields = std::initializer_list<std::string_view>;
  const Fields signed_fields = {"/billing_notice", "r1", "7", "http://dsp.example/b"};
  const std::string sig = ad::UrlSignature(signed_fields);
  EXPECT_EQ(sig.size(), 32u);
  EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos) << sig;
  EXPECT_EQ(ad::UrlSignature(signed_fields), sig);
  EXPECT_TRUE(ad::ValidUrlSignature(signed_fields, sig));
  // Each entry differs from the signed one in a single respect. Some change a path or value. r17
  // with an empty bidder moves a byte across a boundary. 2:r17:1:7 puts length-prefix text inside
  // one field. Others add or drop a field.
  for (const Fields& other : std::initializer_list<Fields>{
           {"/win_notice", "r1", "7", "http://dsp.example/b"},
           {"/loss_notice", "r1", "7", "http://dsp.example/b"},
           {"/billing_notice", "r2", "7", "http://dsp.example/b"},
           {"/billing_notice", "r1", "8", "http://dsp.example/b"},
           {"/billing_notice", "r1", "7", "http://dsp.example/c"},
           {"/billing_notice", "r17", "", "http://dsp.example/b"},
           {"/billing_notice", "r", "17", "http://dsp.example/b"},
           {"/billing_notice", "r1", "7http://dsp.example/b", ""},
           {"/billing_notice", "r1", "7", "http://dsp.example/b", ""},
           {"/billing_notice", "r1", "7"},
           {"/billing_notice", "2:r17:1:7", "http://dsp.example/b"},
           {"/vast_tracking", "r1", "7", "http://dsp.example/b"},
       }) {
    EXPECT_NE(ad::UrlSignature(other), sig);
    EXPECT_FALSE(ad::ValidUrlSignature(other, sig));
  }
  for (const std::string& bad :
       {std::string(), sig.substr(0, 31), sig + "0", std::string(32, '0'), "X" + sig.substr(1)}) {
    EXPECT_FALSE(ad::ValidUrlSignature(signed_fields, bad)) << bad;
  }
}

// The README's shell recipe for a tracking URL gives this signature under the shipped key:
//   printf %s '14:/vast_tracking4:44713:2015:start' | openssl dgst -sha256 -hmac KEY -r
TEST(UrlSignature, MatchesTheOperatorsRecipe) {
  // Compared, not shown: another key is a secret.
  ASSERT_TRUE(settings::Get().notice_signing_key == "tolvex-notice-signing-key-1")
      << "the recipe's signature is under the shipped key: SSP_NOTICE_SIGNING_KEY must be unset";
  // In the recipe each field is preceded by its byte length and a colon, as 14:/vast_tracking for
  // the 14-byte path, with nothing between fields.
  EXPECT_EQ(ad::UrlSignature({"/vast_tracking", "4471", "201", "start"}),
            "466d2f3b59e7fde636fea4d68e6b4c14");
}

// Ids, ad ids and campaign ids come from the DSP: each is escaped so that it reads back as
// itself and cannot cut or reshape our URL; values that need no escaping stay as they are.
TEST(NoticeUrls, ValuesAreQueryEscaped) {
  // Space becomes +, + becomes %2B, % becomes %25, & becomes %26, = becomes %3D and # becomes %23.
  // The signature covers the raw id.
  const std::string id = "r 1+2%3&x=#y";
  const std::string escaped = "r+1%2B2%253%26x%3D%23y";
  const std::string nurl = "http://d/w";
  EXPECT_EQ(ad::WinNoticeURL(id, 7, nurl),
            Base() + "/win_notice?id=" + escaped + "&bidderid=7&nurl=" + ad::NoticeValue(nurl) +
                "&sig=" + ad::UrlSignature({"/win_notice", id, "7", nurl}));
  // ImpTrackerURL always writes zoneid=0 and escapes / and ? in its ids.
  EXPECT_EQ(ad::ImpTrackerURL("a/b", "c?d", id),
            Base() + "/imp_url?bannerid=a%2Fb&campaignid=c%3Fd&zoneid=0&id=" + escaped);
  const std::string key = ad::VastWrapperKey("a&b", "c", id);
  EXPECT_EQ(key, "a&b-c-" + id) << "the stored key is the unescaped one";
  // The whole key is escaped, the & of the ad id included, while the joining dashes stay.
  EXPECT_EQ(ad::VastWrapperURL(key), Base() + "/vast_wrapper?key=a%26b-c-" + escaped);
  // A control byte is escaped as %01, while the tracking fields are signed unescaped.
  EXPECT_EQ(ad::VastTrackingURL("z\x01#", "7", "start"),
            Base() + "/vast_tracking?zoneid=z%01%23&exchangeid=7&event=start&sig=" +
                ad::UrlSignature({"/vast_tracking", "z\x01#", "7", "start"}));
  EXPECT_EQ(Unescape("r+1%2B2%253%26x%3D%23y"), id);
}

TEST(NoticeUrls, VideoUrls) {
  EXPECT_EQ(ad::ImpTrackerURL("ad1", "c1", "r1"),
            Base() + "/imp_url?bannerid=ad1&campaignid=c1&zoneid=0&id=r1");
  const std::string key = ad::VastWrapperKey("ad1", "c1", "r1");
  EXPECT_EQ(key, "ad1-c1-r1");
  // Empty ids still give both dashes.
  EXPECT_EQ(ad::VastWrapperKey("", "", ""), "--");
  EXPECT_EQ(ad::VastWrapperURL(key), Base() + "/vast_wrapper?key=ad1-c1-r1");
  EXPECT_EQ(ad::VastTrackingURL("zone9", "7", "firstquartile"),
            Base() + "/vast_tracking?zoneid=zone9&exchangeid=7&event=firstquartile&sig=" +
                ad::UrlSignature({"/vast_tracking", "zone9", "7", "firstquartile"}));
  // No zone leaves zoneid= empty, signed as an empty field.
  EXPECT_EQ(ad::VastTrackingURL("", "7", "start"),
            Base() + "/vast_tracking?zoneid=&exchangeid=7&event=start&sig=" +
                ad::UrlSignature({"/vast_tracking", "", "7", "start"}));
}

}  // namespace
