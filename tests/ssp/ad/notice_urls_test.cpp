#include "ssp/ad/notice_urls.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/encoding/base64.h"
#include "platform/settings/settings.h"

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
  EXPECT_EQ(ad::NoticeValue(nurl), value);
  EXPECT_EQ(ad::WinNoticeURL("resp-1", 7, nurl),
            Base() + "/win_notice?id=resp-1&bidderid=7&nurl=" + value);
  EXPECT_EQ(ad::BillingNoticeURL("resp-1", 7, nurl),
            Base() + "/billing_notice?id=resp-1&bidderid=7&burl=" + value);
  EXPECT_EQ(ad::LossNoticeURL("resp-2", -3, nurl),
            Base() + "/loss_notice?id=resp-2&bidderid=-3&lurl=" + value);

  const auto back = encoding::Base64Decode(Unescape(value));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.data, nurl);
}

TEST(NoticeUrls, EmptyBidderUrlLeavesTheKeyWithAnEmptyValue) {
  EXPECT_EQ(ad::WinNoticeURL("r", 1, ""), Base() + "/win_notice?id=r&bidderid=1&nurl=");
  EXPECT_EQ(ad::BillingNoticeURL("r", 1, ""), Base() + "/billing_notice?id=r&bidderid=1&burl=");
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
