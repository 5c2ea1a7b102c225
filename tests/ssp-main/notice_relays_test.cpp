// The three notice relays, called in-process against a mock bidder and the suite's Redis.
#include "ssp-main/notice_relays.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/url.h"
#include "ssp/ad/notice_signature.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/log_capture.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace sspmain {
namespace {

using Relay = std::function<void(http::ResponseWriter&, const http::Request&)>;

// A database of its own keeps the win lists of these tests apart from other suites.
constexpr int64_t kDb = 11;

http::Request Get(const std::string& path, const std::string& raw_query) {
  http::Request r;
  r.method = "GET";
  r.path = path;
  r.raw_path = path;
  r.raw_query = raw_query;
  r.target = path + "?" + raw_query;
  r.query = http::ParseQuery(raw_query);
  return r;
}

// Runs one relay and checks the caller's answer: always 200 with nothing written.
void Call(const Relay& relay, const http::Request& r) {
  http::ResponseWriter w;
  relay(w, r);
  EXPECT_FALSE(w.HeaderWritten());
  EXPECT_TRUE(w.Body().empty());
  const http::CompletedResponse sent = http::Complete(w, "GET");
  EXPECT_EQ(sent.status, 200);
  EXPECT_TRUE(sent.body.empty());
}

// The query value that our own notice URLs carry for `url`, followed by its signature.
std::string Value(const std::string& url) {
  return ad::NoticeValue(url) + "&sig=" + ad::NoticeSignature(url);
}

class NoticeRelaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    redisClient::Options o;
    o.address = testsupport::SharedRedisAddress();
    o.db = kDb;
    redisClient::Initialize(o);
    raw_ = std::make_unique<testsupport::RawRedis>(o.address, kDb);
    bidder_.SetDefault(testsupport::CannedAnswer{200, "ok", {}});
  }
  void TearDown() override {
    for (const std::string& key : touched_) {
      raw_->Do({"DEL", key});
    }
    mongoClient::SetClock(nullptr);
  }
  void Touch(const std::string& key) {
    touched_.push_back(key);
    raw_->Do({"DEL", key});
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> out;
    for (const auto& req : bidder_.Requests()) {
      out.push_back(req.method + " " + req.target);
    }
    return out;
  }

  testsupport::MockDsp bidder_;
  std::unique_ptr<testsupport::RawRedis> raw_;
  std::vector<std::string> touched_;
};

TEST_F(NoticeRelaysTest, EachRelayFetchesExactlyTheDecodedUrl) {
  struct Case {
    std::string name;
    Relay relay;
    std::string path;
    std::string key;
  };
  // "?>" and "~~" make base64 with "/", "+" and "=" padding, which the value carries escaped.
  const std::string bidder_path = "/n?p=1.5&q=a%20b&r=?>~~&s=%2B";
  for (const Case& c : {Case{"win", processWinnotice, "/win_notice", "nurl"},
                        Case{"billing", processBillingnotice, "/billing_notice", "burl"},
                        Case{"loss", processLossnotice, "/loss_notice", "lurl"}}) {
    SCOPED_TRACE(c.name);
    const size_t before = bidder_.RequestCount();
    const std::string url = bidder_.Url(bidder_path + "&k=" + c.name);
    const std::string value = Value(url);
    ASSERT_NE(value.find("%2F"), std::string::npos) << value;
    ASSERT_NE(value.find("%2B"), std::string::npos) << value;
    testsupport::LogCapture log(logger::Log);
    Call(c.relay, Get(c.path, "id=r1&bidderid=4&" + c.key + "=" + value));
    ASSERT_EQ(bidder_.RequestCount(), before + 1);
    const auto got = bidder_.Requests().back();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, bidder_path + "&k=" + c.name);
    EXPECT_TRUE(got.body.empty());
    EXPECT_EQ(log.Text(), "");
  }
}

TEST_F(NoticeRelaysTest, OwnNoticeUrlQueryRoundTrips) {
  const std::string url = bidder_.Url("/bill?price=${AUCTION_PRICE}&z=\xc3\xa9");
  const std::string notice = ad::BillingNoticeURL("resp-1", 9, url);
  const std::string query = notice.substr(notice.find('?') + 1);
  Call(processBillingnotice, Get("/billing_notice", query));
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /bill?price=${AUCTION_PRICE}&z=\xc3\xa9"});
}

TEST_F(NoticeRelaysTest, FailuresAreLoggedAndStillAnswered200) {
  const int closed_port = testsupport::FreePort();
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port) + "/w";
  struct Case {
    std::string query;
    std::string logged;  // after "Error : "
  };
  for (const Case& c : {
           Case{"nurl=aGk*", " illegal base64 data at input byte 3"},
           // An unescaped "+" reads as a space, which is no base64.
           Case{"nurl=a+b=", " illegal base64 data at input byte 1"},
           Case{"nurl=aGk", " illegal base64 data at input byte 0"},
           Case{"x=1", " nurl without a valid signature: nothing fetched"},
           Case{"nurl=&sig=" + ad::NoticeSignature(""),
                " Get \"\": unsupported protocol scheme \"\""},
           Case{"nurl=" + Value("file:///etc/passwd"),
                " Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
           Case{"nurl=" + Value("gopher://127.0.0.1/"),
                " Get \"gopher://127.0.0.1/\": unsupported protocol scheme \"gopher\""},
       }) {
    SCOPED_TRACE(c.query);
    testsupport::LogCapture log(logger::Log);
    Call(processWinnotice, Get("/win_notice", c.query));
    const std::string text = log.Text();
    EXPECT_NE(text.find(": Error : " + c.logged + "\n"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  testsupport::LogCapture log(logger::Log);
  Call(processWinnotice, Get("/win_notice", "nurl=" + Value(unreachable)));
  EXPECT_NE(log.Text().find(": Error :  Get \"" + unreachable + "\": "), std::string::npos)
      << log.Text();
  EXPECT_EQ(bidder_.RequestCount(), 0u);
}

TEST_F(NoticeRelaysTest, UrlsWithoutOurSignatureAreNotFetched) {
  const std::string target = bidder_.Url("/internal");
  const std::string value = ad::NoticeValue(target);
  const std::string other_sig = ad::NoticeSignature(bidder_.Url("/other"));
  for (const std::string& query :
       {"nurl=" + value, "nurl=" + value + "&sig=", "nurl=" + value + "&sig=" + other_sig,
        "nurl=" + value + "&sig=" + other_sig.substr(0, 8),
        "nurl=" + value + "&sig=" + ad::NoticeSignature(target) + "0"}) {
    SCOPED_TRACE(query);
    for (const Relay& relay : {Relay(processWinnotice), Relay(processLossnotice)}) {
      testsupport::LogCapture log(logger::Log);
      Call(relay, Get("/win_notice", query + "&lurl=" + value));
      const std::string text = log.Text();
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
      EXPECT_NE(text.find("url without a valid signature: nothing fetched"), std::string::npos)
          << text;
    }
  }
  EXPECT_EQ(bidder_.RequestCount(), 0u);
  Call(processWinnotice, Get("/win_notice", "nurl=" + Value(target)));
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /internal"});
}

TEST_F(NoticeRelaysTest, AnyBidderStatusIsFineAndRedirectsAreFollowed) {
  bidder_.Answer("/fail", testsupport::CannedAnswer{500, "boom", {}});
  bidder_.Answer("/moved", testsupport::CannedAnswer{302, "", {{"Location", "/landed"}}});
  bidder_.Answer("/landed", testsupport::CannedAnswer{200, "fine", {}});
  bidder_.Answer("/to-file",
                 testsupport::CannedAnswer{302, "", {{"Location", "file:///etc/hosts"}}});
  testsupport::LogCapture log(logger::Log);
  Call(processWinnotice, Get("/win_notice", "nurl=" + Value(bidder_.Url("/fail"))));
  Call(processWinnotice, Get("/win_notice", "nurl=" + Value(bidder_.Url("/moved"))));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /fail", "GET /moved", "GET /landed"}));

  // A redirect may not lead the relay off http and https.
  Call(processWinnotice, Get("/win_notice", "nurl=" + Value(bidder_.Url("/to-file"))));
  EXPECT_NE(log.Text().find(": Error :  Get \"" + bidder_.Url("/to-file") + "\": "),
            std::string::npos)
      << log.Text();
}

TEST_F(NoticeRelaysTest, FirstValueOfARepeatedKeyIsUsed) {
  Call(processLossnotice, Get("/loss_notice", "lurl=" + Value(bidder_.Url("/first")) +
                                                  "&lurl=" + Value(bidder_.Url("/second"))));
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /first"});
}

TEST_F(NoticeRelaysTest, LossRelayWritesTwoLinesToStandardError) {
  testsupport::LogCapture err(logger::Stderr);
  Call(processLossnotice,
       Get("/loss_notice", "id=resp%207&bidderid=12&lurl=" + Value(bidder_.Url("/l"))));
  Call(processLossnotice, Get("/loss_notice", "id=only-id"));
  const std::string text = err.Text();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  const std::vector<std::string> messages = {"loss resp 7", "loss 12", "loss only-id", "loss "};
  for (size_t i = 0; i < lines.size(); ++i) {
    // "2006/01/02 15:04:05 " and the message, no source location.
    ASSERT_GE(lines[i].size(), 20u);
    EXPECT_EQ(lines[i][4], '/');
    EXPECT_EQ(lines[i][13], ':');
    EXPECT_EQ(lines[i].substr(20), messages[i]);
  }
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /l"});
}

TEST_F(NoticeRelaysTest, BillingRequeuesOnlyAStoredRecordWithImpressionOne) {
  // 12:31 on 1 June 2026 falls in the five-minute bucket [2026 6 1 12 30].
  const std::string win_list = "mongo_win2026611230";
  const std::string key = "billing-relay:" + std::to_string(getpid());
  Touch(win_list);
  Touch(key);
  mongoClient::SetClock([] { return mongoClient::LocalAt(2026, 6, 1, 12, 31, 0); });
  const std::string burl = "&burl=" + Value(bidder_.Url("/bill"));
  auto entries = [&] { return raw_->Do({"LRANGE", win_list, "0", "-1"}).elements; };

  Call(processBillingnotice, Get("/billing_notice", "id=" + key + burl));
  EXPECT_TRUE(entries().empty());

  raw_->Do({"SET", key, R"({"impression":0,"win_notice":1,"price":2,"bidderid":3})"});
  Call(processBillingnotice, Get("/billing_notice", "id=" + key + burl));
  EXPECT_TRUE(entries().empty());

  const std::string stored =
      R"({"responseId":"r","data":{"id":"br"},"impression":1,"win_notice":1,"price":0.25,)"
      R"("requestid":"","bidderid":5,"ver":"","datetime":"2025-01-02 03:04:05"})";
  raw_->Do({"SET", key, stored});
  Call(processBillingnotice, Get("/billing_notice", "id=" + key + burl));
  EXPECT_EQ(entries(), std::vector<std::string>{stored});

  // The re-queue happens before the fetch, so a bad billing URL does not stop it.
  testsupport::LogCapture log(logger::Log);
  Call(processBillingnotice, Get("/billing_notice", "id=" + key + "&burl=%%%"));
  EXPECT_EQ(entries().size(), 2u);
  EXPECT_NE(log.Text().find(": Error :  burl without a valid signature: nothing fetched\n"),
            std::string::npos)
      << log.Text();
  EXPECT_EQ(Targets(), std::vector<std::string>(3, "GET /bill"));
}

}  // namespace
}  // namespace sspmain
