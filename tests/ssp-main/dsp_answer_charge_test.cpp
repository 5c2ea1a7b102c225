// DSP answers are charged to their ad request's part of the body budget before they are built:
// answers of 2 MiB of empty bids, each `{}` a whole bid record, are refused rather than built, so
// the real service stays small and in time, and the one normal DSP of the auction still wins.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/json/json.h"
#include "ssp/ad/auction.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testsupport::CannedAnswer;

constexpr int64_t kAuctionMaxMs = 10000;
constexpr int64_t kDspMaxTimeoutMs = 2000;  // the longest read of one answer
constexpr size_t kAnswerLimit = 2 << 20;    // dsp_answer_limit_bytes
constexpr int kEmptyDsps = 31;
constexpr size_t kPeakBound = size_t{512} << 20;

// `{"id":"h","seatbid":[{"seat":"s","bid":[{},{},...]}]}` of at most the answer limit: the same
// bytes are a 2.5 and a 3.0 answer.
std::string EmptyBids() {
  const std::string head = R"({"id":"h","seatbid":[{"seat":"s","bid":[{})";
  const std::string tail = "]}]}";
  std::string body = head;
  body.reserve(kAnswerLimit);
  while (body.size() + 3 + tail.size() <= kAnswerLimit) {
    body += ",{}";
  }
  return body + tail;
}

CannedAnswer Ok(std::string body) {
  CannedAnswer a;
  a.body = std::move(body);
  return a;
}

class DspAnswerCharge : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ServiceOptions options;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    options.env["SSP_AUCTION_MAX_MS"] = std::to_string(kAuctionMaxMs);
    options.env["SSP_DSP_MAX_TIMEOUT_MS"] = std::to_string(kDspMaxTimeoutMs);
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
    dsp_.Answer("/empty", Ok(EmptyBids()));
    dsp_.Answer("/bid25", Ok(R"({"id":"good","seatbid":[{"seat":"s","bid":[)"
                             R"({"impid":"1","price":1,"adm":"ad25"}]}]})"));
    dsp_.Answer("/bid30", Ok(R"({"id":"good","seatbid":[{"seat":"s","bid":[{"item":"1",)"
                             R"("price":1,"media":{"display":{"adm":"ad30"}}}]}]})"));
  }

  std::string Dsp(int id, const std::string& ver, const std::string& path) const {
    return R"({"id":)" + std::to_string(id) + R"(,"ver":")" + ver + R"(","ping_url":")" +
           dsp_.Url(path) + R"(","at":1,"cur":["USD"]})";
  }

  // 31 DSPs of `ver` answering empty bids, then one answering one bid.
  std::string HostileAuction(const std::string& ver) const {
    std::string dsps;
    for (int i = 1; i <= kEmptyDsps; ++i) {
      dsps += Dsp(i, ver, "/empty") + ",";
    }
    dsps += Dsp(100, ver, ver == "3.0" ? "/bid30" : "/bid25");
    return R"({"id":"r1","tmax":1500,"imp":[{"id":"1","banner":{"w":300,"h":250}}],)"
           R"("site":{"id":"77"},"dsp":[)" +
           dsps + "]}";
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(DspAnswerCharge, EmptyBidAnswersAreRefusedAndTheNormalDspWinsInTime) {
  for (const std::string ver : {"2.5", "3.0"}) {
    SCOPED_TRACE(ver);
    const size_t asked_before = dsp_.RequestCount();
    const auto start = steady_clock::now();
    const auto answer = service_->Call("POST", "/ssp_request", HostileAuction(ver));
    const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    RecordProperty("auction_ms_" + ver, std::to_string(took.count()));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->status, 200) << answer->body;
    ad::AnswerMap ads;
    ASSERT_FALSE(json::Unmarshal(answer->body, ads)) << answer->body;
    ASSERT_EQ(ads.ads.size(), 1u) << answer->body;
    EXPECT_EQ(ads.ads.at("1").Adm, ver == "3.0" ? "ad30" : "ad25");
    EXPECT_LT(took.count(), kAuctionMaxMs + kDspMaxTimeoutMs);
    EXPECT_EQ(dsp_.RequestCount() - asked_before, size_t{kEmptyDsps + 1}) << "every DSP asked";

    const size_t peak = testsupport::PeakResidentBytes(service_->pid());
    RecordProperty("service_peak_rss_mib_" + ver, std::to_string(peak >> 20));
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, kPeakBound) << (peak >> 20) << " MiB";
  }
  const std::string log = service_->ServiceLog();
  size_t refused = 0;
  for (size_t at = log.find("Error : answer of DSP "); at != std::string::npos;
       at = log.find("Error : answer of DSP ", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, size_t{2 * kEmptyDsps}) << log.substr(0, 2000);
  EXPECT_NE(log.find("refused: its charge of "), std::string::npos);
}

// Refused answers still get their response event, with the answer's own id.
TEST_F(DspAnswerCharge, ARefusedAnswerKeepsItsResponseEvent) {
  const std::string body =
      R"({"id":"r1","tmax":1500,"imp":[{"id":"1","banner":{"w":300,"h":250}}],)"
      R"("site":{"id":"77"},"dsp":[)" +
      Dsp(5, "3.0", "/empty") + "]}";
  const auto answer = service_->Call("POST", "/ssp_request", body);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "{\"ads\":{}}\n");
  ASSERT_EQ(service_->Stop(SIGTERM), 0) << service_->Stderr();
  testsupport::RawRedis raw(redis_.address());
  std::vector<std::string> responses;
  for (const std::string& key : raw.Do({"KEYS", "mongo_response*"}).Texts()) {
    for (const std::string& entry : raw.Do({"LRANGE", key, "0", "-1"}).Texts()) {
      responses.push_back(entry);
    }
  }
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].rfind(R"({"responseId":"h","data":{)", 0), 0u) << responses[0];
  EXPECT_NE(responses[0].find(R"("bidderid":5,"ver":"3.0")"), std::string::npos) << responses[0];
}

// Eight such auctions at once beside a small one: each is answered (200, or 503 when the budget
// is full at its door), the small one is answered 200, and the service stays small.
TEST_F(DspAnswerCharge, EightHostileAuctionsAtOnceStayBounded) {
  constexpr int kAtOnce = 8;
  std::vector<int> statuses(kAtOnce, 0);
  std::vector<std::thread> callers;
  for (int i = 0; i < kAtOnce; ++i) {
    callers.emplace_back([&, i] {
      const auto answer =
          service_->Call("POST", "/ssp_request", HostileAuction(i % 2 == 0 ? "3.0" : "2.5"));
      statuses[i] = answer ? answer->status : -1;
    });
  }
  std::this_thread::sleep_for(milliseconds(200));
  const auto small = service_->Call(
      "POST", "/ssp_request",
      R"({"id":"s1","tmax":500,"imp":[{"id":"1","banner":{"w":300,"h":250}}],"dsp":[)" +
          Dsp(9, "2.5", "/bid25") + "]}");
  for (std::thread& t : callers) {
    t.join();
  }
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->status, 200);
  EXPECT_NE(small->body.find("ad25"), std::string::npos) << small->body;
  for (int i = 0; i < kAtOnce; ++i) {
    EXPECT_TRUE(statuses[i] == 200 || statuses[i] == 503) << "caller " << i << ": " << statuses[i];
  }
  const size_t peak = testsupport::PeakResidentBytes(service_->pid());
  RecordProperty("service_peak_rss_mib", std::to_string(peak >> 20));
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, kPeakBound) << (peak >> 20) << " MiB";
}

// One answer with an id of 256 KiB winning 100 impressions: every winner, its notice URLs and its
// place in the auction's answer copy that id, so the winners are charged as they are made and those
// past the budget lose; the service stays small and answers in time.
TEST_F(DspAnswerCharge, WinnersCopyingALongAnswerIdAreChargedAsTheyAreMade) {
  std::string bids;
  std::string imps;
  for (int i = 1; i <= 100; ++i) {
    bids += (i > 1 ? "," : "") + std::string(R"({"impid":")") + std::to_string(i) +
            R"(","price":2,"adm":"a"})";
    imps += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) +
            R"(","banner":{"w":300,"h":250}})";
  }
  dsp_.Answer("/long-id", Ok(R"({"id":")" + std::string(256 << 10, '<') +
                             R"(","seatbid":[{"bid":[)" + bids + "]}]}"));
  const auto start = steady_clock::now();
  const auto answer = service_->Call("POST", "/ssp_request",
                                     R"({"id":"r1","tmax":1500,"imp":[)" + imps + R"(],"dsp":[)" +
                                         Dsp(3, "2.5", "/long-id") + "]}");
  const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
  RecordProperty("auction_ms", std::to_string(took.count()));
  ASSERT_TRUE(answer.has_value());
  ASSERT_EQ(answer->status, 200);
  ad::AnswerMap ads;
  ASSERT_FALSE(json::Unmarshal(answer->body, ads)) << answer->body.substr(0, 300);
  EXPECT_GT(ads.ads.size(), 0u);
  EXPECT_LT(ads.ads.size(), 100u);
  EXPECT_LT(took.count(), kAuctionMaxMs);
  EXPECT_NE(service_->ServiceLog().find("Error : winner of DSP 3 dropped: its charge of "),
            std::string::npos);
  const size_t peak = testsupport::PeakResidentBytes(service_->pid());
  RecordProperty("service_peak_rss_mib", std::to_string(peak >> 20));
  EXPECT_LT(peak, kPeakBound) << (peak >> 20) << " MiB";
}

}  // namespace
