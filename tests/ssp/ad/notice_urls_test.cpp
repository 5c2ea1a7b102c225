#include "ssp/ad/notice_urls.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding/base64.h"
#include "platform/settings/settings.h"
#include "ssp/ad/notice_signature.h"

namespace {

std::string Base() { return settings::Get().public_base_url; }

// Undoes the query escaping the way a query parser reads a value.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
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
  EXPECT_EQ(Base().rfind("http://", 0), 0u);
  EXPECT_NE(Base().back(), '/');
}

TEST(NoticeUrls, NoticeFormsCarryEscapedBase64) {
  const std::string nurl = "http://dsp.example/win?p=>>>&q=???";
  const std::string value = "aHR0cDovL2RzcC5leGFtcGxlL3dpbj9wPT4%2BPiZxPT8%2FPw%3D%3D";
  const std::string sig = "&sig=" + ad::NoticeSignature(nurl);
  EXPECT_EQ(ad::NoticeValue(nurl), value);
  EXPECT_EQ(ad::WinNoticeURL("resp-1", 7, nurl),
            Base() + "/win_notice?id=resp-1&bidderid=7&nurl=" + value + sig);
  EXPECT_EQ(ad::BillingNoticeURL("resp-1", 7, nurl),
            Base() + "/billing_notice?id=resp-1&bidderid=7&burl=" + value + sig);
  EXPECT_EQ(ad::LossNoticeURL("resp-2", -3, nurl),
            Base() + "/loss_notice?id=resp-2&bidderid=-3&lurl=" + value + sig);

  const auto back = encoding::Base64Decode(Unescape(value));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.data, nurl);
}

TEST(NoticeUrls, EmptyBidderUrlLeavesTheKeyWithAnEmptyValue) {
  const std::string sig = "&sig=" + ad::NoticeSignature("");
  EXPECT_EQ(ad::WinNoticeURL("r", 1, ""), Base() + "/win_notice?id=r&bidderid=1&nurl=" + sig);
  EXPECT_EQ(ad::BillingNoticeURL("r", 1, ""),
            Base() + "/billing_notice?id=r&bidderid=1&burl=" + sig);
}

TEST(NoticeUrls, SignatureIsKeyedAndBoundToTheTarget) {
  const std::string sig = ad::NoticeSignature("http://dsp.example/w");
  EXPECT_EQ(sig.size(), 32u);
  EXPECT_EQ(sig.find_first_not_of("0123456789abcdef"), std::string::npos) << sig;
  EXPECT_EQ(ad::NoticeSignature("http://dsp.example/w"), sig);
  EXPECT_NE(ad::NoticeSignature("http://dsp.example/x"), sig);
  EXPECT_TRUE(ad::ValidNoticeSignature("http://dsp.example/w", sig));
  EXPECT_FALSE(ad::ValidNoticeSignature("http://dsp.example/x", sig));
  EXPECT_FALSE(ad::ValidNoticeSignature("http://dsp.example/w", ""));
  EXPECT_FALSE(ad::ValidNoticeSignature("http://dsp.example/w", sig.substr(0, 31)));
  EXPECT_FALSE(ad::ValidNoticeSignature("http://dsp.example/w", sig + "0"));
}

// Ids, ad ids and campaign ids come from the DSP: each is escaped so that it reads back as
// itself and cannot cut or reshape our URL; values that need no escaping stay as they are.
TEST(NoticeUrls, ValuesAreQueryEscaped) {
  const std::string id = "r 1+2%3&x=#y";
  const std::string escaped = "r+1%2B2%253%26x%3D%23y";
  const std::string nurl = "http://d/w";
  EXPECT_EQ(ad::WinNoticeURL(id, 7, nurl), Base() + "/win_notice?id=" + escaped +
                                               "&bidderid=7&nurl=" + ad::NoticeValue(nurl) +
                                               "&sig=" + ad::NoticeSignature(nurl));
  EXPECT_EQ(ad::ImpTrackerURL("a/b", "c?d", id),
            Base() + "/imp_url?bannerid=a%2Fb&campaignid=c%3Fd&zoneid=0&id=" + escaped);
  const std::string key = ad::VastWrapperKey("a&b", "c", id);
  EXPECT_EQ(key, "a&b-c-" + id) << "the stored key is the unescaped one";
  EXPECT_EQ(ad::VastWrapperURL(key), Base() + "/vast_wrapper?key=a%26b-c-" + escaped);
  EXPECT_EQ(ad::VastTrackingURL("z\x01#", "7", "start"),
            Base() + "/vast_tracking?zoneid=z%01%23&exchangeid=7&event=start");
  EXPECT_EQ(Unescape("r+1%2B2%253%26x%3D%23y"), id);
}

TEST(NoticeUrls, VideoUrls) {
  EXPECT_EQ(ad::ImpTrackerURL("ad1", "c1", "r1"),
            Base() + "/imp_url?bannerid=ad1&campaignid=c1&zoneid=0&id=r1");
  const std::string key = ad::VastWrapperKey("ad1", "c1", "r1");
  EXPECT_EQ(key, "ad1-c1-r1");
  EXPECT_EQ(ad::VastWrapperKey("", "", ""), "--");
  EXPECT_EQ(ad::VastWrapperURL(key), Base() + "/vast_wrapper?key=ad1-c1-r1");
  EXPECT_EQ(ad::VastTrackingURL("zone9", "7", "firstquartile"),
            Base() + "/vast_tracking?zoneid=zone9&exchangeid=7&event=firstquartile");
  EXPECT_EQ(ad::VastTrackingURL("", "7", "start"),
            Base() + "/vast_tracking?zoneid=&exchangeid=7&event=start");
}

}  // namespace
