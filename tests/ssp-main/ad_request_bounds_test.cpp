// What one ad request may ask of the real service: how many impressions and DSPs, how long one
// DSP and all of them together may hold its auction, and the settings that must agree for the
// door to let through only what the service can carry on.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/ad/auction.h"
#include "ssp/validate/door.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/raw_client.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testsupport::CannedAnswer;

constexpr int64_t kDspMaxTimeoutMs = 300;
constexpr int64_t kAuctionMaxMs = 1200;

class AdRequestBounds : public ::testing::Test {
 protected:
  void SetUp() override { Start(); }

  void Start(const std::map<std::string, std::string>& extra = {}) {
    testsupport::ServiceOptions options;
    for (const auto& [name, value] : extra) {
      options.env[name] = value;
    }
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    options.env["SSP_DSP_MAX_TIMEOUT_MS"] = std::to_string(kDspMaxTimeoutMs);
    options.env["SSP_AUCTION_MAX_MS"] = std::to_string(kAuctionMaxMs);
    options.env["SSP_AUCTION_WIN_BATCH_BYTES"] = "1";  // every win record a batch of its own
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
    CannedAnswer silent;
    silent.delay = milliseconds(60000);
    dsp_.Answer("/silent", silent);
    dsp_.Answer("/none", CannedAnswer{204, ""});
  }

  std::string Dsp(int id, const std::string& path) const {
    return R"({"id":)" + std::to_string(id) + R"(,"ver":"2.5","ping_url":")" + dsp_.Url(path) +
           R"(","at":1,"cur":["USD"]})";
  }
  std::string Dsps(int count, const std::string& path, int first_id = 1) const {
    std::string out;
    for (int i = 0; i < count; ++i) {
      out += (i > 0 ? "," : "") + Dsp(first_id + i, path);
    }
    return out;
  }
  static std::string Imps(int count) {
    std::string out;
    for (int i = 1; i <= count; ++i) {
      out += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) +
             R"(","banner":{"w":300,"h":250}})";
    }
    return out;
  }
  static std::string AdRequest(const std::string& dsps, int imps = 1, int tmax = 500) {
    return R"({"id":"r1","tmax":)" + std::to_string(tmax) + R"(,"imp":[)" + Imps(imps) +
           R"(],"site":{"id":"77"},"dsp":[)" + dsps + "]}";
  }

  testsupport::HttpResponse Post(const std::string& body) {
    auto answer = service_->Call("POST", "/ssp_request", body);
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(testsupport::HttpResponse{});
  }

  size_t RequestEvents() {
    testsupport::RawRedis raw(redis_.address());
    size_t n = 0;
    for (const std::string& key : raw.Do({"KEYS", "mongo_request*"}).Texts()) {
      n += static_cast<size_t>(raw.Do({"LLEN", key}).integer);
    }
    return n;
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(AdRequestBounds, MoreImpressionsOrDspsThanAllowedAre400WithNothingAskedOrRecorded) {
  struct Case {
    const char* name;
    std::string body;
    std::string message;
  };
  for (const Case& c : {Case{"33 DSPs", AdRequest(Dsps(33, "/none")),
                             R"({"message":"Request Error: more than 32 DSPs"})"},
                        Case{"101 impressions", AdRequest(Dsp(1, "/none"), 101),
                             R"({"message":"Request Error: more than 100 impressions"})"}}) {
    SCOPED_TRACE(c.name);
    const auto answer = Post(c.body);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body, c.message + "\n");
  }
  EXPECT_EQ(dsp_.RequestCount(), 0u);
  EXPECT_EQ(RequestEvents(), 0u);

  // At the bounds the auction runs: every DSP asked and recorded.
  const auto at_bounds = Post(AdRequest(Dsps(32, "/none"), 100));
  EXPECT_EQ(at_bounds.status, 200);
  EXPECT_EQ(at_bounds.body, "{\"ads\":{}}\n");
  EXPECT_EQ(dsp_.RequestCount(), 32u);
  EXPECT_EQ(RequestEvents(), 32u);
}

// A body of at most the body limit whose list at "@" is filled with `entry`.
std::string FilledToTheLimit(std::string frame, const std::string& entry) {
  constexpr size_t kLimit = 1 << 20;  // http_body_limit_bytes
  const size_t at = frame.find('@');
  std::string list;
  while (frame.size() - 1 + list.size() + entry.size() + 1 <= kLimit) {
    list += (list.empty() ? "" : ",") + entry;
  }
  return frame.replace(at, 1, list);
}

// Lists whose entries each become a whole record are charged for the records, not the bytes:
// at 1 MiB such a body is refused with 503 once the budget cannot hold what it would build,
// while one whose records the budget holds is answered; past the bound on values it is 400.
TEST_F(AdRequestBounds, NestedListsAreChargedForWhatTheyBuild) {
  const std::string head = R"({"id":"r1","tmax":500,"site":{"id":"77"},"dsp":[)" +
                           Dsp(1, "/none") + R"(],"imp":[{"id":"1",)";
  const std::string banner = R"("banner":{"w":300,"h":250})";
  const std::string video = R"("video":{"mimes":["video/mp4"],"protocol":2,)";
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"native assets of null",
       FilledToTheLimit(head + R"("native":{"request":{"assets":[@]}}}]})", "null"), 503},
      {"native assets of {\"id\":1}",
       FilledToTheLimit(head + R"("native":{"request":{"assets":[@]}}}]})", R"({"id":1})"), 503},
      {"companion ads of {}", FilledToTheLimit(head + video + R"("companionad":[@]}}]})", "{}"),
       503},
      {"deals of {}", FilledToTheLimit(head + banner + R"(,"pmp":{"deals":[@]}}]})", "{}"), 503},
      {"user data of {}", FilledToTheLimit(head + banner + R"(}],"user":{"data":[@]}})", "{}"),
       503},
      {"deals as sent", FilledToTheLimit(head + banner + R"(,"pmp":{"deals":[@]}}]})",
                                         R"({"id":"d","bidfloor":1})"),
       200},
      {"an integer list", FilledToTheLimit(head + video + R"("protocols":[@]}}]})", "0"), 200},
  };
  size_t answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = Post(c.body);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (c.status == 503) {
      EXPECT_EQ(answer.body, "503 Service Unavailable");  // the server's own refusal
    }
    answered += c.status == 200 ? 1 : 0;
  }
  EXPECT_EQ(dsp_.RequestCount(), answered) << "a refused request asks no DSP";
  EXPECT_EQ(RequestEvents(), answered) << "and records no event";
  // The shapes that are answered, sent at once, one of each: what they are charged together
  // fits in the three quarters of the budget that large bodies may hold, so each is answered.
  const settings::Settings limits = settings::Defaults();
  const auto budget = static_cast<std::uint64_t>(limits.http_body_budget_bytes);
  std::uint64_t together = 0;
  std::vector<std::string> answered_requests;
  for (const Case& c : cases) {
    if (c.status == 200) {
      json::Doc doc;
      ASSERT_FALSE(json::Doc::Parse(c.body, json::Doc::Mode::FirstValue, doc)) << c.name;
      together += std::max<std::uint64_t>(
          c.body.size() * static_cast<std::uint64_t>(limits.http_body_handling_multiple),
          validate::HandlingCharge(doc, limits));
      answered_requests.push_back("POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                  std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n" +
                                  c.body);
    }
  }
  ASSERT_LE(together, budget - budget / 4) << "the answered shapes no longer fit together";
  std::vector<std::string> together_received(answered_requests.size());
  std::vector<std::thread> together_senders;
  for (size_t i = 0; i < answered_requests.size(); ++i) {
    together_senders.emplace_back([&, i] {
      together_received[i] =
          testsupport::SendWholeThenRead(service_->port(), answered_requests[i]).received;
    });
  }
  for (std::thread& t : together_senders) {
    t.join();
  }
  for (const std::string& received : together_received) {
    EXPECT_EQ(received.substr(0, 12), "HTTP/1.1 200") << received.substr(0, 200);
  }
  // 64 of each shape sent at once, each by a client that sends its whole body before it reads
  // (so a refusal at the head must wait for it), beside a small auction: every client reads a
  // status (a shape that is answered alone may meet a budget its copies fill: 200 or 503), the
  // small auction is answered, and the service stays far below what the bodies would build
  // unbounded.
  constexpr int kAtOnce = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = "POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(c.body.size()) +
                                "\r\nConnection: close\r\n\r\n" + c.body;
    std::vector<std::string> received(kAtOnce);
    std::vector<bool> reset(kAtOnce, false);
    std::vector<std::thread> senders;
    for (int i = 0; i < kAtOnce; ++i) {
      senders.emplace_back([&, i] {
        auto result = testsupport::SendWholeThenRead(service_->port(), request);
        reset[i] = result.reset;
        received[i] = std::move(result.received);
      });
    }
    const auto small = Post(AdRequest(Dsp(1, "/none")));
    for (std::thread& t : senders) {
      t.join();
    }
    EXPECT_EQ(small.status, 200);
    for (int i = 0; i < kAtOnce; ++i) {
      EXPECT_FALSE(reset[i]) << "client " << i << " got a reset";
      const std::string status = received[i].substr(0, 12);
      EXPECT_TRUE(status == "HTTP/1.1 " + std::to_string(c.status) || status == "HTTP/1.1 503")
          << "client " << i << ": " << status;
    }
  }
  const size_t peak = testsupport::PeakResidentBytes(service_->pid());
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, size_t{512} << 20) << peak / (1 << 20) << " MiB";
  EXPECT_EQ(Post(AdRequest(Dsp(1, "/none"))).status, 200) << "the budget was given back";

  service_.reset();
  Start({{"SSP_AD_REQUEST_MAX_VALUES", "1000"}});
  const auto past = Post(FilledToTheLimit(head + video + R"("protocols":[@]}}]})", "0"));
  EXPECT_EQ(past.status, 400);
  EXPECT_EQ(past.body, R"({"message":"Request Error: more than 1000 values"})"
                       "\n");
}

TEST_F(AdRequestBounds, ASilentDspIsGivenUpAtTheLongestExchangeWhateverTheTmax) {
  const auto start = steady_clock::now();
  const auto answer = Post(AdRequest(Dsp(1, "/silent"), 1, 60000));
  const auto took = steady_clock::now() - start;
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"ads\":{}}\n");
  EXPECT_GE(took, milliseconds(kDspMaxTimeoutMs));
  EXPECT_LT(took, milliseconds(kDspMaxTimeoutMs + 2000));
  EXPECT_NE(service_->ServiceLog().find("Error =1 Post \"" + dsp_.Url("/silent")),
            std::string::npos)
      << service_->ServiceLog();
  ASSERT_EQ(dsp_.RequestCount(), 1u);
  EXPECT_NE(dsp_.Requests()[0].body.find(R"("tmax":60000)"), std::string::npos)
      << "the DSP is still told the caller's tmax";
}

TEST_F(AdRequestBounds, SilentDspsEndTheAuctionAtItsLimitWithTheAnswersItHas) {
  dsp_.Answer("/bid", CannedAnswer{200, R"({"id":"resp1","seatbid":[{"seat":"s","bid":[)"
                                        R"({"id":"b","impid":"1","price":1,"adm":"ad"}]}]})"});
  const auto start = steady_clock::now();
  const auto answer = Post(AdRequest(Dsp(1, "/bid") + "," + Dsps(29, "/silent", 2), 1, 500));
  const auto took = steady_clock::now() - start;
  ASSERT_EQ(answer.status, 200);
  ad::AnswerMap ads;
  ASSERT_FALSE(json::Unmarshal(answer.body, ads)) << answer.body;
  ASSERT_EQ(ads.ads.size(), 1u) << answer.body;
  EXPECT_EQ(ads.ads.at("1").ID, "resp1");
  EXPECT_GE(took, milliseconds(kAuctionMaxMs));
  EXPECT_LT(took, milliseconds(kAuctionMaxMs + 2000));

  // The bid DSP and the silent ones asked within the limit (up to 500 ms each, the last one
  // cut), each recorded; the rest neither asked nor recorded, and counted in one line.
  const size_t asked = dsp_.RequestCount();
  EXPECT_GE(asked, 3u);
  EXPECT_LT(asked, 10u);
  EXPECT_EQ(RequestEvents(), asked);
  const std::string line = "Error : auction ran out of its " + std::to_string(kAuctionMaxMs) +
                           " ms: " + std::to_string(30 - asked) + " DSPs not asked";
  EXPECT_NE(service_->ServiceLog().find(line), std::string::npos) << service_->ServiceLog();
}

TEST_F(AdRequestBounds, WinRecordsPastTheBatchBoundAreEachStoredOnce) {
  dsp_.Answer("/bid3", CannedAnswer{200, R"({"id":"resp3","seatbid":[{"seat":"s","bid":[)"
                                         R"({"id":"b1","impid":"1","price":1,"adm":"a1"},)"
                                         R"({"id":"b2","impid":"2","price":1,"adm":"a2"},)"
                                         R"({"id":"b3","impid":"3","price":1,"adm":"a3"}]}]})"});
  const auto answer = Post(AdRequest(Dsp(1, "/bid3"), 3));
  ASSERT_EQ(answer.status, 200);
  ad::AnswerMap ads;
  ASSERT_FALSE(json::Unmarshal(answer.body, ads)) << answer.body;
  ASSERT_EQ(ads.ads.size(), 3u) << answer.body;

  // The orderly stop pushes whatever is left: three records, each with the request sent.
  ASSERT_EQ(service_->Stop(SIGTERM), 0) << service_->Stderr();
  testsupport::RawRedis raw(redis_.address());
  std::vector<std::string> wins;
  for (const std::string& key : raw.Do({"KEYS", "mongo_win*"}).Texts()) {
    for (const std::string& entry : raw.Do({"LRANGE", key, "0", "-1"}).Texts()) {
      wins.push_back(entry);
    }
  }
  ASSERT_EQ(wins.size(), 3u);
  for (const std::string& win : wins) {
    EXPECT_NE(win.find(R"("responseId":"resp3")"), std::string::npos) << win;
    EXPECT_NE(win.find(R"("id":"r1")"), std::string::npos) << "the bid request: " << win;
  }
}

TEST(AdRequestSettings, ContradictingSettingsStopStartUpNamingBoth) {
  struct Case {
    const char* name;
    std::string variable;
    std::string value;
    std::vector<std::string> named;
  };
  for (const Case& c :
       {Case{"depth",
             "SSP_AD_REQUEST_MAX_DEPTH",
             "10000",
             {"ad_request_max_depth", "json_max_depth"}},
        Case{"budget",
             "SSP_HTTP_BODY_BUDGET_BYTES",
             std::to_string(4 << 20),
             {"http_body_limit_bytes", "http_body_budget_bytes"}}}) {
    SCOPED_TRACE(c.name);
    testsupport::ServiceOptions options;
    options.env[c.variable] = c.value;
    options.wait_until_listening = false;
    testsupport::ServiceProcess service(options);
    EXPECT_EQ(service.WaitForExit(), 2);
    const std::string err = service.Stderr();
    for (const std::string& name : c.named) {
      EXPECT_NE(err.find(name), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("Server started"), std::string::npos) << err;
  }
}

// "least to most" of the integer setting read from `variable`.
std::string RangeOf(const std::string& variable) {
  for (const settings::Field& field : settings::Fields()) {
    if (field.env_name == variable && field.least) {
      return std::to_string(*field.least) + " to " + std::to_string(*field.most);
    }
  }
  ADD_FAILURE() << variable << " names no integer setting";
  return "";
}

// A bound is never switched off by a value outside its range: start-up stops and says why.
TEST(AdRequestSettings, BoundsOutsideTheirRangeStopStartUpNamingTheSetting) {
  // Past 64 bits is past every range too.
  for (const auto& [variable, value] : std::vector<std::pair<std::string, std::string>>{
           {"SSP_AUCTION_MAX_MS", "0"},
           {"SSP_DSP_MAX_TIMEOUT_MS", "0"},
           {"SSP_DSP_DEFAULT_TIMEOUT_MS", "-1"},
           {"SSP_HTTP_BODY_HANDLING_MULTIPLE", "0"},
           {"SSP_AD_REQUEST_MAX_DSPS", "0"},
           {"SSP_AUCTION_MAX_MS", "99999999999999999999"},
           {"SSP_AUCTION_MAX_MS", "-99999999999999999999"}}) {
    SCOPED_TRACE(variable + "=" + value);
    testsupport::ServiceOptions options;
    options.env[variable] = value;
    options.wait_until_listening = false;
    testsupport::ServiceProcess service(options);
    EXPECT_EQ(service.WaitForExit(), 2);
    const std::string err = service.Stderr();
    EXPECT_NE(err.find("settings: " + variable + ": " + value + " is outside " + RangeOf(variable) +
                       ", the values it may take\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Server started"), std::string::npos) << err;
  }
}

}  // namespace
