// The VAST routes on the real service binary: a video win's wrapper points back at
// /vast_wrapper, which serves the stored document; /vast_tracking stores playback events.
#include "ssp-main/vast_routes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <regex>
#include <string>

#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/redis_key_wait.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"
#include "tests/support/test_servers.h"

namespace {

TEST(TrackingId, ReadsSignedDecimalsAndClamps) {
  struct Case {
    const char* text;
    int64_t id;
  } cases[] = {
      {"7", 7},
      {"+12", 12},
      {"-3", -3},
      {"", 0},
      {"abc", 0},
      {"12abc", 0},
      {"+", 0},
      {" 5", 0},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sspmain::TrackingId(c.text), c.id) << c.text;
  }
}

constexpr const char* kVast2 =
    R"(<VAST version="2.0"><Ad id="a1"><InLine><AdSystem>DSP</AdSystem><AdTitle>t</AdTitle>)"
    R"(<Impression><![CDATA[http://imp.example/i]]></Impression><Creatives><Creative>)"
    R"(<Linear><Duration>00:00:15</Duration><MediaFiles><MediaFile delivery="progressive" )"
    R"(type="video/mp4" width="640" height="360"><![CDATA[http://cdn.example/v.mp4]]>)"
    R"(</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>)";

class VastRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ServiceOptions options;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(VastRoutes, VideoWinIsWrappedAndItsDocumentServedBack) {
  std::string adm = std::regex_replace(kVast2, std::regex("\""), "\\\"");
  dsp_.Answer("/v", testsupport::CannedAnswer{
                        200, R"({"id":"resp9","seatbid":[{"bid":[{"id":"b","impid":"1",)"
                             R"("price":3,"adid":"ad9","cid":"c9","adm":")" +
                                 adm + R"("}]}]})"});
  const std::string request =
      R"({"id":"r1","tmax":500,"imp":[{"id":"1","video":{"mimes":["video/mp4"],"protocol":2}}],)"
      R"("site":{"id":"42"},"dsp":[{"id":5,"ver":"2.5","at":1,"ping_url":")" +
      dsp_.Url("/v") + R"("}]})";
  auto answer = service_->Call("POST", "/ssp_request", request);
  ASSERT_TRUE(answer && answer->status == 200);
  EXPECT_NE(answer->body.find(R"(\u003cVAST version=\"4.1\")"), std::string::npos) << answer->body;
  EXPECT_NE(answer->body.find("vast_wrapper?key=ad9-c9-resp9"), std::string::npos) << answer->body;
  EXPECT_NE(answer->body.find("zoneid=42\\u0026exchangeid=5"), std::string::npos) << answer->body;

  // The document is stored off the auction's path.
  ASSERT_TRUE(
      testsupport::WaitForRedisKey(redis_.address(), "ad9-c9-resp9", std::chrono::seconds(30)));
  const auto wrapper = service_->Call("GET", "/vast_wrapper?key=ad9-c9-resp9&key=other");
  ASSERT_TRUE(wrapper && wrapper->status == 200) << service_->ServiceLog();
  EXPECT_EQ(wrapper->Header("Access-Control-Allow-Credentials").value_or(""), "true");
  EXPECT_FALSE(wrapper->Header("Access-Control-Allow-Origin").value_or("").empty());
  EXPECT_EQ(wrapper->Header("Content-Type").value_or(""), "text/xml;charset=UTF-8");
  EXPECT_EQ(wrapper->body.rfind("<VAST version=\"2.0\">\n  <Ad id=\"a1\">", 0), 0u)
      << wrapper->body;
  EXPECT_TRUE(wrapper->body.ends_with("</VAST>")) << wrapper->body;
  EXPECT_NE(service_->Stdout().find("key ad9-c9-resp9\n"), std::string::npos);
  EXPECT_NE(service_->Stderr().find("/vast_wrapper?key=ad9-c9-resp9"), std::string::npos);
}

TEST_F(VastRoutes, MissingKeyIsNotFoundAndLogged) {
  auto answer = service_->Call("GET", "/vast_wrapper");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, "Not Found\n");
  EXPECT_EQ(answer->Header("Content-Type").value_or(""), "text/plain; charset=utf-8");
  EXPECT_FALSE(answer->Header("Access-Control-Allow-Origin").has_value());
  EXPECT_NE(
      service_->ServiceLog().find("Key :  expired or error in getting redis key:  redis: nil"),
      std::string::npos)
      << service_->ServiceLog();
}

TEST(VastTracking, MongoDownIsLoggedAndStillAnswered) {
  testsupport::ServiceOptions options;
  options.env["SSP_MONGO_ADDRESS"] = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  options.env["SSP_MONGO_TIMEOUT_SECONDS"] = "1";
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();
  auto answer = service.Call("GET", "/vast_tracking?zoneid=1&exchangeid=2&event=start");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_NE(service.ServiceLog().find("Error in connecting to MongoDB!"), std::string::npos);
  EXPECT_NE(service.ServiceLog().find("Error :  \n"), std::string::npos) << service.ServiceLog();
  EXPECT_NE(service.Stdout().find("event start\n"), std::string::npos);
}

TEST(VastTracking, StoresOneDocumentWithTheIdsAsIntegers) {
  testsupport::ServiceProcess service;
  ASSERT_TRUE(service.listening()) << service.Stderr();
  const std::string event =
      "start-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  const auto before = mongoClient::LocalTime(mongoClient::Now());
  auto answer = service.Call("GET", "/vast_tracking?zoneid=abc&exchangeid=%2B7&event=" + event);
  ASSERT_TRUE(answer && answer->status == 200);
  const auto after = mongoClient::LocalTime(mongoClient::Now());

  size_t found = 0;
  for (const std::tm& at : {before, after}) {
    auto handle = mongoClient::MongoCollection("ssp_zuvast_" + mongoClient::HourSuffix(at));
    ASSERT_TRUE(handle.ok()) << "MongoDB at " << testsupport::MongoAddress();
    auto pipeline = mongoClient::Bson::FromJson(R"([{"$match":{"event":")" + event + R"("}}])");
    ASSERT_TRUE(std::holds_alternative<mongoClient::Bson>(pipeline));
    auto result = handle.collection.Aggregate(std::get<mongoClient::Bson>(pipeline));
    ASSERT_FALSE(result.error.has_value()) << result.error->message;
    for (const auto& doc : result.documents) {
      EXPECT_EQ(doc.Int("zoneid"), 0);
      EXPECT_EQ(doc.Int("exchangeid"), 7);
      ++found;
    }
    handle.Close();
    if (mongoClient::HourSuffix(before) == mongoClient::HourSuffix(after)) {
      break;
    }
  }
  EXPECT_EQ(found, 1u);
}

}  // namespace
