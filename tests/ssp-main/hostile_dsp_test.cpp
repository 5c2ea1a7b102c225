// The real service against DSPs and callers that are hostile or broken: every answer bounded in
// size and time, only payable bids win, our own URLs survive any id, the relays fetch only what
// we signed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/encoding/base64.h"
#include "platform/encoding/query_escape.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "ssp/ad/auction.h"
#include "tests/support/fixture.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_key_wait.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"
#include "tests/support/xml_check.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testsupport::CannedAnswer;

// Passed to the service through its environment in SetUp; the timing checks below are measured
// against these values.
constexpr int64_t kRelayTimeoutMs = 400;
constexpr int64_t kDefaultTimeoutMs = 400;

// A canned answer with only the body set; status, headers and delay keep their defaults.
CannedAnswer Ok(std::string body) {
  CannedAnswer a;
  a.body = std::move(body);
  return a;
}

// A 2.5 answer with one bid; `bid` holds the bid's members.
std::string Answer25(const std::string& id, const std::string& bid) {
  // For example, Answer25("x", R"("impid":"1","price":1)") gives
  // {"id":"x","cur":"USD","seatbid":[{"seat":"s","bid":[{"impid":"1","price":1}]}]}.
  return R"({"id":")" + id + R"(","cur":"USD","seatbid":[{"seat":"s","bid":[{)" + bid + "}]}]}";
}

// The peak resident memory of a process, in KiB.
long PeakRssKib(pid_t pid) {
  // VmHWM in /proc/<pid>/status is the peak resident set size in kB. stol skips the spaces after
  // the six-character label. Returns -1 when the line is absent.
  const std::string status = testsupport::ReadFileText("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

class HostileDsp : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port is picked before the service starts so the public base URL can name it; Follow
    // relies on the URLs the service hands out pointing back at this same process.
    const int port = testsupport::FreePort();
    testsupport::ServiceOptions options;
    options.port = port;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    options.env["SSP_PUBLIC_BASE_URL"] = "http://127.0.0.1:" + std::to_string(port);
    options.env["SSP_RELAY_TIMEOUT_MS"] = std::to_string(kRelayTimeoutMs);
    options.env["SSP_DSP_DEFAULT_TIMEOUT_MS"] = std::to_string(kDefaultTimeoutMs);
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  // One DSP entry of an ad request: a 2.5 bidder with auction type 1 at the mock's path. extra is
  // pasted raw inside the object, so it must begin with a comma.
  std::string Dsp(int id, const std::string& path, const std::string& extra = "") const {
    return R"({"id":)" + std::to_string(id) + R"(,"ver":"2.5","ping_url":")" + dsp_.Url(path) +
           R"(","at":1,"cur":["USD"])" + extra + "}";
  }

  // Two 300x250 banner impressions with ids "1" and "2" on site 77. tmax defaults to 1000 ms.
  static std::string AdRequest(const std::string& dsps, int tmax = 1000) {
    return R"({"id":"r1","tmax":)" + std::to_string(tmax) +
           R"(,"imp":[{"id":"1","banner":{"w":300,"h":250}},{"id":"2","banner":{"w":300,"h":250}}],)"
           R"("site":{"id":"77"},"dsp":[)" +
           dsps + "]}";
  }

  // Posts an ad request; the decoded "ads" and the raw answer.
  ad::AnswerMap Auction(const std::string& body, testsupport::HttpResponse* raw = nullptr) {
    // When there is no answer, or it is not a 200, the expectations fail but an empty map is still
    // returned, so the test goes on and reports more.
    auto answer = service_->Call("POST", "/ssp_request", body);
    EXPECT_TRUE(answer.has_value());
    ad::AnswerMap ads;
    if (answer) {
      EXPECT_EQ(answer->status, 200);
      EXPECT_FALSE(json::Unmarshal(answer->body, ads)) << answer->body.substr(0, 500);
      if (raw != nullptr) {
        *raw = *answer;
      }
    }
    return ads;
  }

  // Follows one of the URLs the service handed out, against the service itself.
  std::optional<testsupport::HttpResponse> Follow(const std::string& url) {
    const std::string base = "http://127.0.0.1:" + std::to_string(service_->port());
    // rfind at position 0 is a prefix test: the URL must start with this service's base.
    EXPECT_EQ(url.rfind(base, 0), 0u) << url;
    return service_->Call("GET", url.substr(base.size()));
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(HostileDsp, GzipBombOversizedAndEndlessAnswersAreCutAndTheProcessLives) {
  CannedAnswer bomb = Ok(testsupport::GzipBomb(1200));  // 1.2 GB once inflated
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  dsp_.Answer("/bomb", bomb);
  // 50 << 20 is 52,428,800 spaces, a 50 MiB body.
  dsp_.Answer("/huge", Ok(std::string(50 << 20, ' ')));
  CannedAnswer endless = Ok(R"({"id":")");
  // The body opens a JSON string that is never closed; endless_chunk is a run of 16,384 'x'
  // characters.
  endless.endless_chunk = std::string(16384, 'x');
  dsp_.Answer("/endless", endless);
  dsp_.Answer("/good", Ok(Answer25("good", R"("impid":"1","price":1,"adm":"<b>ad</b>")")));

  const auto start = steady_clock::now();
  const ad::AnswerMap ads = Auction(AdRequest(
      Dsp(1, "/bomb") + "," + Dsp(2, "/huge") + "," + Dsp(3, "/endless") + "," + Dsp(4, "/good"),
      2000));
  const auto took = steady_clock::now() - start;
  EXPECT_LT(took, milliseconds(6000));
  RecordProperty("auction_ms",
                 std::to_string(std::chrono::duration_cast<milliseconds>(took).count()));
  // Only DSP 4 produced a usable bid, and only for impression 1, so impression 2 gets no ad.
  ASSERT_EQ(ads.ads.size(), 1u);
  EXPECT_EQ(ads.ads.at("1").ID, "good");

  const std::string log = service_->ServiceLog();
  for (const char* path : {"/bomb", "/huge", "/endless"}) {
    // Each hostile DSP must show up in the log as an "Error =2" on a Post to its own URL.
    EXPECT_NE(log.find("Error =2 Post \"" + dsp_.Url(path) + "\": "), std::string::npos)
        << path << "\n"
        << log;
  }
  EXPECT_LT(service_->Stdout().size(), 1u << 20) << "no hostile body reaches a \"Res\" line";
  const long peak = PeakRssKib(service_->pid());
  RecordProperty("service_peak_rss_kib", std::to_string(peak));
  // 300 * 1024 KiB is 300 MiB, well under the 1.2 GB the bomb would inflate to.
  EXPECT_LT(peak, 300 * 1024) << "peak memory in KiB";
  EXPECT_EQ(Auction(AdRequest(Dsp(4, "/good"))).ads.size(), 1u) << "still serving";
}

// A tmax of -1 is not positive, so the DSP call must be cut at the service's default DSP timeout.
TEST_F(HostileDsp, WithoutAPositiveTmaxASilentDspIsCutAtTheDefaultLimit) {
  CannedAnswer never = Ok("{}");
  never.delay = milliseconds(60000);
  dsp_.Answer("/never", never);
  const auto start = steady_clock::now();
  EXPECT_TRUE(Auction(AdRequest(Dsp(1, "/never"), -1)).ads.empty());
  // 400 + 2000 = 2400 ms, far below the DSP's 60-second delay.
  EXPECT_LT(steady_clock::now() - start, milliseconds(kDefaultTimeoutMs + 2000));
  // A timed-out DSP is logged with "Error =1", unlike the "Error =2" of the cut bodies above.
  EXPECT_NE(service_->ServiceLog().find("Error =1 Post \"" + dsp_.Url("/never")),
            std::string::npos);
}

TEST_F(HostileDsp, OnlyFinitePositiveBidsForOfferedImpressionsWin) {
  // 1.7e308 plus its second-price buffer would be +Inf.
  dsp_.Answer("/inf", Ok(Answer25("inf", R"("impid":"1","price":1.7e308,"adm":"inf")")));
  // A negative price on an offered impression, and below, a large price on impression "9", which
  // the request does not offer.
  dsp_.Answer("/negative", Ok(Answer25("neg", R"("impid":"2","price":-5,"adm":"neg")")));
  dsp_.Answer("/unknown", Ok(Answer25("unk", R"("impid":"9","price":50,"adm":"unk")")));
  // DSP 4 bids on both impressions, sends no "cur", and has no seat name.
  dsp_.Answer(
      "/fair",
      Ok(R"({"id":"fair","seatbid":[{"bid":[)"
         R"({"impid":"1","price":0.5,"adm":"f1"},{"impid":"2","price":0.25,"adm":"f2"}]}]})"));
  testsupport::HttpResponse raw;
  const ad::AnswerMap ads =
      Auction(AdRequest(Dsp(1, "/inf", R"(,"at":2,"seconBidBuffer":1.7e308)") + "," +
                        Dsp(2, "/negative") + "," + Dsp(3, "/unknown") + "," + Dsp(4, "/fair")),
              &raw);
  // Only DSP 4's two bids may win; the infinite, negative and unknown-impression bids must all be
  // dropped.
  ASSERT_EQ(ads.ads.size(), 2u) << raw.body;
  EXPECT_EQ(ads.ads.at("1").Adm, "f1");
  EXPECT_EQ(ads.ads.at("2").Adm, "f2");

  // Only the two fair wins are recorded (the orderly stop pushes every win record).
  ASSERT_EQ(service_->Stop(SIGTERM), 0) << service_->Stderr();
  testsupport::RawRedis redis(redis_.address());
  size_t settled = 0;
  // Every list under a mongo_win key is read, and every record in it must come from the "fair"
  // response.
  for (const std::string& key : redis.Do({"KEYS", "mongo_win*"}).Texts()) {
    for (const std::string& win : redis.Do({"LRANGE", key, "0", "-1"}).Texts()) {
      EXPECT_NE(win.find("\"responseId\":\"fair\""), std::string::npos) << win;
      ++settled;
    }
  }
  EXPECT_EQ(settled, 2u);
  const std::string log = service_->ServiceLog();
  // Each rejected DSP is logged by number as passed over.
  for (const char* dsp : {"DSP 1", "DSP 2", "DSP 3"}) {
    EXPECT_NE(log.find(std::string("bids of ") + dsp + " passed over"), std::string::npos)
        << dsp << "\n"
        << log;
  }
}

TEST_F(HostileDsp, MacroGrowthIsBoundedAndTheOverlongWinnerLoses) {
  std::string burl;
  // 10,000 copies of ${AUCTION_ID}; with the 10,000-character id substituted into each, the burl
  // would grow to 100,000,000 characters.
  for (int i = 0; i < 10000; ++i) {
    burl += "${AUCTION_ID}";
  }
  const std::string id(10000, 'i');
  dsp_.Answer("/grow",
              Ok(Answer25(id, R"("impid":"1","price":2,"adm":"big","burl":")" + burl + "\"")));
  dsp_.Answer("/small", Ok(Answer25("small", R"("impid":"2","price":1,"adm":"ok")")));
  testsupport::HttpResponse raw;
  const auto start = steady_clock::now();
  const ad::AnswerMap ads = Auction(AdRequest(Dsp(1, "/grow") + "," + Dsp(2, "/small")), &raw);
  // Expanding the macros must not stall the auction.
  EXPECT_LT(steady_clock::now() - start, milliseconds(3000));
  EXPECT_EQ(ads.ads.count("1"), 0u);
  EXPECT_EQ(ads.ads.count("2"), 1u);
  // The answer stays small, so none of the grown URL reaches the caller.
  EXPECT_LT(raw.body.size(), 8192u);
  EXPECT_NE(service_->ServiceLog().find("Error : winner of DSP 1 dropped: its burl grows past"),
            std::string::npos)
      << service_->ServiceLog();
}

// Ids that need escaping, and control characters, in a video win: the wrapper is well-formed and
// the URLs it hands out work when followed.
TEST_F(HostileDsp, IdsNeedingEscapesGiveWorkingUrlsAndAWellFormedWrapper) {
  // The fixture is turned into JSON string content: quotes, backslashes, newlines and tabs are
  // escaped, and carriage returns are dropped.
  std::string vast;  // the fixture as a JSON string's content
  for (const char c : testsupport::ReadFixture("vast/vast2_inline.xml")) {
    vast += c == '"'    ? "\\\""
            : c == '\\' ? "\\\\"
            : c == '\n' ? "\\n"
            : c == '\t' ? "\\t"
            : c == '\r' ? ""
                        : std::string(1, c);
  }
  const std::string id = "r 1+2%3&x=#y";
  const std::string adid = "a+b%c&d#e f\\u0001\\ufffe";
  const std::string cid = "c/1?\\u001f";
  dsp_.Answer("/video",
              Ok(Answer25(id, R"("impid":"1","price":1.5,"adid":")" + adid + R"(","cid":")" + cid +
                                  R"(","adm":")" + vast + R"(","burl":")" +
                                  dsp_.Url("/bill?p=${AUCTION_PRICE}") + "\"")));
  dsp_.Answer("/bill", Ok(""));
  const ad::AnswerMap ads = Auction(AdRequest(Dsp(7, "/video")));
  ASSERT_EQ(ads.ads.size(), 1u);
  const std::string& wrapper = ads.ads.at("1").Adm;
  ASSERT_EQ(testsupport::XmlWellFormedError(wrapper), std::nullopt) << wrapper;

  std::smatch m;
  // Captures the CDATA content of VASTAdTagURI up to the first ']': the URL the wrapper tells the
  // player to fetch.
  ASSERT_TRUE(std::regex_search(wrapper, m, std::regex(R"(<VASTAdTagURI><!\[CDATA\[([^\]]*))")))
      << wrapper;
  const std::string wrapper_url = m[1].str();
  // The "key" query parameter of that URL names the Redis key that holds the stored VAST.
  const std::string key =
      http::ParseQuery(wrapper_url.substr(wrapper_url.find('?') + 1)).Get("key");
  // The store runs beside the answer.
  ASSERT_TRUE(testsupport::WaitForRedisKey(redis_.address(), key, std::chrono::seconds(30)));
  const auto stored = Follow(wrapper_url);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->status, 200) << m[1].str();
  // A string from the fixture must come back, which shows the stored document is the DSP's VAST.
  EXPECT_NE(stored->body.find("601364"), std::string::npos) << stored->body;

  // The billing URL keeps its bidderid and burl whatever the id holds, and reaches the bidder.
  const std::string& billing = ads.ads.at("1").BURL;
  const auto query = http::ParseQuery(billing.substr(billing.find('?') + 1));
  // The id survives query escaping and parsing unchanged.
  EXPECT_EQ(query.Get("id"), id);
  EXPECT_EQ(query.Get("bidderid"), "7");
  const auto billed = Follow(billing);
  ASSERT_TRUE(billed);
  EXPECT_EQ(billed->status, 200);
  // Two requests reach the mock: the bid request, then the billing call the relay forwarded.
  ASSERT_TRUE(dsp_.WaitForRequests(2, milliseconds(2000)));
  // The price 1.5 is substituted into the bidder's burl as "1.50".
  EXPECT_EQ(dsp_.Requests().back().target, "/bill?p=1.50");
}

TEST_F(HostileDsp, ForgedRelayUrlsFetchNothingAndASilentTargetIsCut) {
  const std::string target = dsp_.Url("/internal");
  for (const char* relay : {"/win_notice?nurl=", "/billing_notice?burl=", "/loss_notice?lurl="}) {
    // Each relay gets the mock's URL, base64-encoded and query-escaped, with the signature "00".
    const auto answer = service_->Call(
        "GET", relay + encoding::QueryEscape(encoding::Base64Encode(target)) + "&sig=00");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "");
  }
  EXPECT_EQ(dsp_.RequestCount(), 0u);  // a relay fetches before it answers
  EXPECT_NE(service_->ServiceLog().find("nurl without a valid signature: nothing fetched"),
            std::string::npos);

  // A billing URL we handed out, whose bidder never answers: the relay gives up at its limit.
  CannedAnswer never = Ok("");
  never.delay = milliseconds(60000);
  dsp_.Answer("/stuck", never);
  dsp_.Answer("/bid", Ok(Answer25("w", R"("impid":"1","price":1,"adm":"a","burl":")" +
                                           dsp_.Url("/stuck") + "\"")));
  const ad::AnswerMap ads = Auction(AdRequest(Dsp(3, "/bid")));
  ASSERT_EQ(ads.ads.size(), 1u);
  const auto start = steady_clock::now();
  const auto billed = Follow(ads.ads.at("1").BURL);
  const auto took = steady_clock::now() - start;
  ASSERT_TRUE(billed);
  EXPECT_EQ(billed->status, 200);
  // The relay must have waited about its whole timeout (50 ms of slack) before giving up, and not
  // much longer.
  EXPECT_GE(took, milliseconds(kRelayTimeoutMs - 50));
  EXPECT_LT(took, milliseconds(kRelayTimeoutMs + 2000));
  // The relay's failed fetch is logged as "Error :  Get", with two spaces, followed by the target
  // URL.
  EXPECT_NE(service_->ServiceLog().find("Error :  Get \"" + dsp_.Url("/stuck") + "\": "),
            std::string::npos)
      << service_->ServiceLog();
}

}  // namespace
