// The VAST routes on the real service binary: a video win's wrapper points back at
// /vast_wrapper, which serves the stored document; /vast_tracking stores playback events.
#include "ssp-main/vast_routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ssp/ad/notice_signature.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/redis_key_wait.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"
#include "tests/support/test_servers.h"

namespace {

// An optional sign is followed by decimal digits only. Anything else yields 0: empty text, a lone
// sign, trailing letters or a leading blank. Values past the int64 range clamp to its min or max
// instead of failing, and both exact bounds read back unchanged.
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

// An inline VAST 2.0 document used as a DSP's adm. The win must carry a 4.1 wrapper, and
// /vast_wrapper must serve this document back reindented.
constexpr const char* kVast2 =
    R"(<VAST version="2.0"><Ad id="a1"><InLine><AdSystem>DSP</AdSystem><AdTitle>t</AdTitle>)"
    R"(<Impression><![CDATA[http://imp.example/i]]></Impression><Creatives><Creative>)"
    R"(<Linear><Duration>00:00:15</Duration><MediaFiles><MediaFile delivery="progressive" )"
    R"(type="video/mp4" width="640" height="360"><![CDATA[http://cdn.example/v.mp4]]>)"
    R"(</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>)";

// Each test gets its own Redis and mock DSP, and a service pointed at that Redis. SetUp stops the
// test if the service is not listening.
class VastRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ServiceOptions options;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  // Members are destroyed in reverse order, so the service goes before the DSP and the Redis it
  // talks to.
  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(VastRoutes, VideoWinIsWrappedAndItsDocumentServedBack) {
  // Quotes are escaped so the document can sit inside the JSON string of adm.
  std::string adm = std::regex_replace(kVast2, std::regex("\""), "\\\"");
  // The wrapper key is adid-cid-response id, which here gives "ad9-c9-resp9".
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
  // A second key parameter is ignored: the first value picks the document.
  const auto wrapper = service_->Call("GET", "/vast_wrapper?key=ad9-c9-resp9&key=other");
  ASSERT_TRUE(wrapper && wrapper->status == 200) << service_->ServiceLog();
  EXPECT_EQ(wrapper->Header("Access-Control-Allow-Credentials").value_or(""), "true");
  EXPECT_FALSE(wrapper->Header("Access-Control-Allow-Origin").value_or("").empty());
  EXPECT_EQ(wrapper->Header("Content-Type").value_or(""), "text/xml;charset=UTF-8");
  EXPECT_EQ(wrapper->body.rfind("<VAST version=\"2.0\">\n  <Ad id=\"a1\">", 0), 0u)
      << wrapper->body;
  EXPECT_TRUE(wrapper->body.ends_with("</VAST>")) << wrapper->body;
  // Standard output prints the key looked up; standard error holds the request path.
  EXPECT_NE(service_->Stdout().find("key ad9-c9-resp9\n"), std::string::npos);
  EXPECT_NE(service_->Stderr().find("/vast_wrapper?key=ad9-c9-resp9"), std::string::npos);

  // The player reports an event through the wrapper's own tracking URL: it is taken (only a
  // signed event is stored and printed).
  std::smatch tracking;
  ASSERT_TRUE(std::regex_search(answer->body, tracking,
                                std::regex(R"((/vast_tracking\?[^\]]*event=midpoint[^\]]*)\]\])")))
      << answer->body;
  const std::string target = std::regex_replace(tracking[1].str(), std::regex(R"(\\u0026)"), "&");
  auto reported = service_->Call("GET", target);
  ASSERT_TRUE(reported && reported->status == 200);
  EXPECT_EQ(reported->body, "");
  EXPECT_NE(service_->Stdout().find("event midpoint\n"), std::string::npos) << target;
}

TEST_F(VastRoutes, MissingKeyIsNotFoundAndLogged) {
  auto answer = service_->Call("GET", "/vast_wrapper");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
  // A missing key gives a plain-text 404 without CORS headers, and the log line shows the empty
  // key.
  EXPECT_EQ(answer->body, "Not Found\n");
  EXPECT_EQ(answer->Header("Content-Type").value_or(""), "text/plain; charset=utf-8");
  EXPECT_FALSE(answer->Header("Access-Control-Allow-Origin").has_value());
  EXPECT_NE(
      service_->ServiceLog().find("Key :  expired or error in getting redis key:  redis: nil"),
      std::string::npos)
      << service_->ServiceLog();
}

TEST_F(VastRoutes, LineBreaksInTheKeyAddNoLine) {
  auto answer = service_->Call("GET", "/vast_wrapper?key=k%0AFORGED%0D%0AFORGED");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
  for (const std::string& text : {service_->ServiceLog(), service_->Stdout()}) {
    EXPECT_EQ(text.find("\nFORGED"), std::string::npos) << text;
    EXPECT_EQ(text.find("\rFORGED"), std::string::npos) << text;
  }
  EXPECT_NE(service_->Stdout().find("key k?FORGED??FORGED\n"), std::string::npos);
  EXPECT_NE(service_->ServiceLog().find(
                "Key : k?FORGED??FORGED expired or error in getting redis key:  redis: nil\n"),
            std::string::npos)
      << service_->ServiceLog();
}

// The query of our tracking URL for these values, as a player sends it.
std::string Signed(const std::string& zone, const std::string& exchange, const std::string& event) {
  const std::string url = ad::VastTrackingURL(zone, exchange, event);
  // If there is no '?', npos + 1 wraps to 0 and the whole URL is returned.
  return url.substr(url.find('?') + 1);
}

// A text no other test or run uses as an event: `name` with "-" for blanks and a count.
std::string UniqueEvent(std::string name) {
  // Blanks are replaced so the event can go into a query unescaped; a case named "another zone"
  // gives "another-zone-<count>".
  std::replace(name.begin(), name.end(), ' ', '-');
  return name + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The VAST event documents stored with `event`, in the hour collections from `before` to now.
std::vector<mongoClient::Document> Stored(const std::string& event, const std::tm& before) {
  // Hour collections are named "ssp_zuvast_" plus the hour suffix. Both the start hour and the
  // current one are searched in case the test crossed an hour.
  std::vector<mongoClient::Document> found;
  const std::tm after = mongoClient::LocalTime(mongoClient::Now());
  for (const std::tm& at : {before, after}) {
    auto handle = mongoClient::MongoCollection("ssp_zuvast_" + mongoClient::HourSuffix(at));
    EXPECT_TRUE(handle.ok()) << "MongoDB at " << testsupport::MongoAddress();
    if (!handle.ok()) {
      // If MongoDB cannot be reached, the documents found so far are returned.
      return found;
    }
    auto pipeline = mongoClient::Bson::FromJson(R"([{"$match":{"event":")" + event + R"("}}])");
    EXPECT_TRUE(std::holds_alternative<mongoClient::Bson>(pipeline));
    auto result = handle.collection.Aggregate(std::get<mongoClient::Bson>(pipeline));
    EXPECT_FALSE(result.error.has_value()) << result.error->message;
    found.insert(found.end(), result.documents.begin(), result.documents.end());
    handle.Close();
    // When both times fall in the same hour, the search stops after one pass so no document is
    // counted twice.
    if (mongoClient::HourSuffix(before) == mongoClient::HourSuffix(after)) {
      break;
    }
  }
  return found;
}

TEST(VastTracking, MongoDownIsLoggedAndStillAnswered) {
  testsupport::ServiceOptions options;
  // Nothing listens on a fresh free port. The one-second timeout keeps the failed connect short.
  options.env["SSP_MONGO_ADDRESS"] = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  options.env["SSP_MONGO_TIMEOUT_SECONDS"] = "1";
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();
  auto answer = service.Call("GET", "/vast_tracking?" + Signed("1", "2", "start"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_NE(service.ServiceLog().find("Error in connecting to MongoDB!"), std::string::npos);
  // The error line carries an empty message after "Error :  ".
  EXPECT_NE(service.ServiceLog().find("Error :  \n"), std::string::npos) << service.ServiceLog();
  // The event is still printed and answered even though nothing could be stored.
  EXPECT_NE(service.Stdout().find("event start\n"), std::string::npos);
}

TEST(VastTracking, StoresOneDocumentWithTheIdsAsIntegers) {
  testsupport::ServiceProcess service;
  ASSERT_TRUE(service.listening()) << service.Stderr();
  const std::string event = UniqueEvent("start");
  const auto before = mongoClient::LocalTime(mongoClient::Now());
  // "+7" is signed as it is written and stored as the number it reads as.
  auto answer = service.Call("GET", "/vast_tracking?" + Signed("abc", "+7", event));
  ASSERT_TRUE(answer && answer->status == 200);
  const auto docs = Stored(event, before);
  ASSERT_EQ(docs.size(), 1u);
  // "abc" is not a decimal, so the zone is stored as 0; "+7" reads as 7.
  EXPECT_EQ(docs[0].Int("zoneid"), 0);
  EXPECT_EQ(docs[0].Int("exchangeid"), 7);
}

// Only the tracking URLs of our own wrappers count: anything else is answered the same and
// stored nowhere, so nobody can write the video report of a zone and DSP of their choosing.
TEST(VastTracking, OnlySignedEventsAreStored) {
  testsupport::ServiceProcess service;
  ASSERT_TRUE(service.listening()) << service.Stderr();
  const auto before = mongoClient::LocalTime(mongoClient::Now());
  struct Case {
    std::string name;
    std::string event;
    std::string query;
    size_t stored;
  };
  std::vector<Case> cases;
  // Each case gets its own unique event, so Stored counts only that case's document.
  auto add = [&](const std::string& name, size_t stored, auto query_of) {
    const std::string event = UniqueEvent(name);
    cases.push_back(Case{name, event, query_of(event), stored});
  };
  // Only the first occurrence is swapped, changing one signed field after signing.
  auto replaced = [](std::string q, const std::string& from, const std::string& to) {
    return q.replace(q.find(from), from.size(), to);
  };
  add("signed", 1, [](const std::string& e) { return Signed("4471", "201", e); });
  add("unsigned", 0, [](const std::string& e) { return "zoneid=4471&exchangeid=201&event=" + e; });
  add("empty signature", 0,
      [](const std::string& e) { return "zoneid=4471&exchangeid=201&event=" + e + "&sig="; });
  add("another zone", 0, [&](const std::string& e) {
    return replaced(Signed("4471", "201", e), "zoneid=4471", "zoneid=4472");
  });
  add("another DSP", 0, [&](const std::string& e) {
    return replaced(Signed("4471", "201", e), "exchangeid=201", "exchangeid=202");
  });
  // The signature is valid for "start", but is attached to a different event.
  add("another event", 0, [&](const std::string& e) {
    const std::string sig = Signed("4471", "201", "start");
    return "zoneid=4471&exchangeid=201&event=" + e + sig.substr(sig.find("&sig="));
  });
  // A signature made for the /win_notice path must not pass as a tracking signature.
  add("a notice signature", 0, [](const std::string& e) {
    return "zoneid=4471&exchangeid=201&event=" + e +
           "&sig=" + ad::UrlSignature({"/win_notice", "4471", "201", e});
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = service.Call("GET", "/vast_tracking?" + c.query);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(Stored(c.event, before).size(), c.stored);
    EXPECT_EQ(service.Stdout().find("event " + c.event + "\n") != std::string::npos, c.stored == 1);
  }
  // One short line for each refused call, and no other line after the start.
  const std::string log = service.ServiceLog();
  // Each refused call logs exactly this line.
  const std::string refused = "Error :  tracking event without a valid signature: nothing stored\n";
  size_t lines = 0;
  for (size_t at = log.find(refused); at != std::string::npos; at = log.find(refused, at + 1)) {
    ++lines;
  }
  // Six of the seven cases are refused.
  EXPECT_EQ(lines, cases.size() - 1) << log;
  // The one newline beyond the refused lines belongs to the start line.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(lines + 1)) << log;
}

}  // namespace
