// The three notice relays, called in-process against a mock bidder and the suite's Redis.
#include "ssp-main/notice_relays.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding/query_escape.h"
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

// The query of one of our notice URLs: after the "?".
std::string QueryOf(const std::string& url) { return url.substr(url.find('?') + 1); }

// The query of our win notice URL for `url`, as the relays receive it.
std::string Signed(const std::string& url) { return QueryOf(ad::WinNoticeURL("r", 4, url)); }

// The query of our notice URL of `route` for `url`, id "r1" and bidder 4.
std::string SignedFor(std::string_view route, const std::string& url) {
  if (route == "/billing_notice") {
    return QueryOf(ad::BillingNoticeURL("r1", 4, url));
  }
  if (route == "/loss_notice") {
    return QueryOf(ad::LossNoticeURL("r1", 4, url));
  }
  return QueryOf(ad::WinNoticeURL("r1", 4, url));
}

size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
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
  // Sets the clock to 1 June 2026 at 12:`minute` and gives the win list of its five-minute
  // bucket, emptied; tests of this binary run at the same time, each with a minute of its own.
  std::string WinList(int minute) {
    mongoClient::SetClock([minute] { return mongoClient::LocalAt(2026, 6, 1, 12, minute, 0); });
    const std::string list =
        "mongo_win" + mongoClient::FiveMinuteSuffix(mongoClient::LocalTime(mongoClient::Now()));
    Touch(list);
    return list;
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
    const std::string query = SignedFor(c.path, url);
    ASSERT_NE(query.find("&" + c.key + "="), std::string::npos) << query;
    ASSERT_NE(query.find("%2F"), std::string::npos) << query;
    ASSERT_NE(query.find("%2B"), std::string::npos) << query;
    testsupport::LogCapture log(logger::Log);
    Call(c.relay, Get(c.path, query));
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
           // Missing keys read as empty texts, which a signature can vouch for too.
           Case{"nurl=&sig=" + ad::UrlSignature({"/win_notice", "", "", ""}),
                " Get \"\": unsupported protocol scheme \"\""},
           Case{Signed("file:///etc/passwd"),
                " Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
           Case{Signed("gopher://127.0.0.1/"),
                " Get \"gopher://127.0.0.1/\": unsupported protocol scheme \"gopher\""},
       }) {
    SCOPED_TRACE(c.query);
    testsupport::LogCapture log(logger::Log);
    Call(processWinnotice, Get("/win_notice", c.query));
    const std::string text = log.Text();
    EXPECT_NE(text.find(": Error : " + c.logged + "\n"), std::string::npos) << text;
    EXPECT_EQ(Lines(text), 1u) << text;
  }
  testsupport::LogCapture log(logger::Log);
  Call(processWinnotice, Get("/win_notice", Signed(unreachable)));
  EXPECT_NE(log.Text().find(": Error :  Get \"" + unreachable + "\": "), std::string::npos)
      << log.Text();
  EXPECT_EQ(bidder_.RequestCount(), 0u);
}

// A signed notice URL is good for its own route, id, bidder and bidder URL only: any other
// combination is refused before anything is recorded, fetched or written to standard error.
TEST_F(NoticeRelaysTest, ASignedBillingUrlActsOnceAsItIsAndForNothingElse) {
  const std::string win_list = WinList(37);
  // A win record under each id the caller might name, so a wrongly accepted id would show.
  const std::string record = R"({"responseId":"r","impression":1,"bidderid":4})";
  const std::string id = "billing-bound-" + std::to_string(getpid());
  for (const std::string& key : {id, id + "x"}) {
    Touch(key);
    raw_->Do({"SET", key, record});
  }
  const std::string billing = QueryOf(ad::BillingNoticeURL(id, 4, bidder_.Url("/bill")));
  const std::string value = ad::NoticeValue(bidder_.Url("/bill"));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string q = billing;
    q.replace(q.find(from), from.size(), to);
    return q;
  };
  struct Case {
    std::string name;
    Relay relay;
    std::string query;
    size_t fetched;  // 1: relayed and, for billing, the win record re-queued
  };
  for (const Case& c : {
           Case{"another id", processBillingnotice, replaced("id=" + id, "id=" + id + "x"), 0},
           Case{"another bidder", processBillingnotice, replaced("bidderid=4", "bidderid=5"), 0},
           Case{"no bidder", processBillingnotice, replaced("bidderid=4&", ""), 0},
           Case{"another bidder URL", processBillingnotice,
                replaced(value, ad::NoticeValue(bidder_.Url("/other"))), 0},
           Case{"as a win notice", processWinnotice, replaced("burl=", "nurl="), 0},
           Case{"as a loss notice", processLossnotice, replaced("burl=", "lurl="), 0},
           Case{"without its signature", processBillingnotice,
                billing.substr(0, billing.find("&sig=")), 0},
           Case{"as it is", processBillingnotice, billing, 1},
       }) {
    SCOPED_TRACE(c.name);
    const size_t fetched = bidder_.RequestCount();
    const size_t queued = raw_->Do({"LRANGE", win_list, "0", "-1"}).elements.size();
    testsupport::LogCapture log(logger::Log);
    testsupport::LogCapture err(logger::Stderr);
    Call(c.relay, Get("/billing_notice", c.query));
    EXPECT_EQ(bidder_.RequestCount(), fetched + c.fetched);
    EXPECT_EQ(raw_->Do({"LRANGE", win_list, "0", "-1"}).elements.size(), queued + c.fetched);
    EXPECT_EQ(err.Text(), "");
    EXPECT_EQ(Lines(log.Text()), 1u - c.fetched) << log.Text();
  }
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /bill"});
}

// A forged, cut or missing signature: nothing is recorded, fetched or written to standard
// error, and the service log gets one short line of our own words, whatever the caller sent.
TEST_F(NoticeRelaysTest, ForgedOrMissingSignaturesDoNothingAndLogOneShortLine) {
  const std::string win_list = WinList(43);
  const std::string id = "forged:" + std::to_string(getpid()) + std::string(4000, 'x');
  Touch(id);
  raw_->Do({"SET", id, R"({"responseId":"r","impression":1})"});

  const std::string target = bidder_.Url("/internal");
  const std::string sig = ad::UrlSignature({"/billing_notice", id, "4", target});
  const std::string other_sig = ad::UrlSignature({"/billing_notice", id, "4", target + "x"});
  const std::string head = "id=" + encoding::QueryEscape(id) + "&bidderid=4";
  const std::string values = "&nurl=" + ad::NoticeValue(target) +
                             "&burl=" + ad::NoticeValue(target) +
                             "&lurl=" + ad::NoticeValue(target);
  for (const std::string& signature :
       {std::string("&x=1"), std::string("&sig="), "&sig=" + other_sig, "&sig=" + sig.substr(0, 8),
        "&sig=" + sig + "0", "&sig=" + std::string(32, '0'), "&sig=" + sig + "%00",
        "&sig=" + std::string(4000, 'f')}) {
    SCOPED_TRACE(signature.substr(0, 40));
    for (const Relay& relay :
         {Relay(processWinnotice), Relay(processBillingnotice), Relay(processLossnotice)}) {
      testsupport::LogCapture log(logger::Log);
      testsupport::LogCapture err(logger::Stderr);
      Call(relay, Get("/billing_notice", head + values + signature));
      const std::string text = log.Text();
      EXPECT_EQ(Lines(text), 1u) << text;
      EXPECT_LT(text.size() - text.find("Error : "), 80u) << text;
      EXPECT_NE(text.find("url without a valid signature: nothing fetched"), std::string::npos)
          << text;
      EXPECT_EQ(err.Text(), "");
    }
  }
  EXPECT_EQ(bidder_.RequestCount(), 0u);
  EXPECT_TRUE(raw_->Do({"LRANGE", win_list, "0", "-1"}).elements.empty());
  // The same query with its true signature is relayed: only the signature was wrong above.
  Call(processBillingnotice, Get("/billing_notice", head + values + "&sig=" + sig));
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /internal"});
  EXPECT_EQ(raw_->Do({"LRANGE", win_list, "0", "-1"}).elements.size(), 1u);
}

TEST_F(NoticeRelaysTest, AnyBidderStatusIsFineAndRedirectsAreFollowed) {
  bidder_.Answer("/fail", testsupport::CannedAnswer{500, "boom", {}});
  bidder_.Answer("/moved", testsupport::CannedAnswer{302, "", {{"Location", "/landed"}}});
  bidder_.Answer("/landed", testsupport::CannedAnswer{200, "fine", {}});
  bidder_.Answer("/to-file",
                 testsupport::CannedAnswer{302, "", {{"Location", "file:///etc/hosts"}}});
  testsupport::LogCapture log(logger::Log);
  Call(processWinnotice, Get("/win_notice", Signed(bidder_.Url("/fail"))));
  Call(processWinnotice, Get("/win_notice", Signed(bidder_.Url("/moved"))));
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /fail", "GET /moved", "GET /landed"}));

  // A redirect may not lead the relay off http and https.
  Call(processWinnotice, Get("/win_notice", Signed(bidder_.Url("/to-file"))));
  EXPECT_NE(log.Text().find(": Error :  Get \"" + bidder_.Url("/to-file") + "\": "),
            std::string::npos)
      << log.Text();
}

TEST_F(NoticeRelaysTest, FirstValueOfARepeatedKeyIsUsed) {
  const std::string second = ad::NoticeValue(bidder_.Url("/second"));
  Call(processLossnotice,
       Get("/loss_notice", SignedFor("/loss_notice", bidder_.Url("/first")) + "&lurl=" + second));
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /first"});
}

// Only signed calls are noted on standard error: nobody else can grow it.
TEST_F(NoticeRelaysTest, LossRelayWritesTwoLinesToStandardErrorForSignedCallsOnly) {
  testsupport::LogCapture err(logger::Stderr);
  Call(processLossnotice,
       Get("/loss_notice", QueryOf(ad::LossNoticeURL("resp 7", 12, bidder_.Url("/l")))));
  // Signed with the id alone: the missing bidder reads as the empty text.
  Call(processLossnotice,
       Get("/loss_notice",
           "id=only-id&sig=" + ad::UrlSignature({"/loss_notice", "only-id", "", ""})));
  Call(processLossnotice, Get("/loss_notice", "id=unsigned&bidderid=1"));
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

// The DSP chose the signed id and bidder: a line break in them shows as '?' on the same line.
TEST_F(NoticeRelaysTest, LineBreaksInASignedLossNoticeAddNoLine) {
  testsupport::LogCapture err(logger::Stderr);
  const std::string url = bidder_.Url("/l");
  const std::string sig =
      ad::UrlSignature({"/loss_notice", "resp\nFORGED", "12\r\nFORGED", url});
  Call(processLossnotice, Get("/loss_notice", "id=resp%0AFORGED&bidderid=12%0D%0AFORGED&lurl=" +
                                                  ad::NoticeValue(url) + "&sig=" + sig));
  const std::string text = err.Text();
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find(" loss resp?FORGED\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" loss 12??FORGED\n"), std::string::npos) << text;
  EXPECT_EQ(Targets(), std::vector<std::string>{"GET /l"});
}

TEST_F(NoticeRelaysTest, BillingRequeuesOnlyAStoredRecordWithImpressionOne) {
  // 12:31 on 1 June 2026 falls in the five-minute bucket [2026 6 1 12 30].
  const std::string win_list = "mongo_win2026611230";
  const std::string key = "billing-relay:" + std::to_string(getpid());
  Touch(win_list);
  Touch(key);
  mongoClient::SetClock([] { return mongoClient::LocalAt(2026, 6, 1, 12, 31, 0); });
  const std::string billing = QueryOf(ad::BillingNoticeURL(key, 5, bidder_.Url("/bill")));
  auto entries = [&] { return raw_->Do({"LRANGE", win_list, "0", "-1"}).Texts(); };

  Call(processBillingnotice, Get("/billing_notice", billing));
  EXPECT_TRUE(entries().empty());

  raw_->Do({"SET", key, R"({"impression":0,"win_notice":1,"price":2,"bidderid":3})"});
  Call(processBillingnotice, Get("/billing_notice", billing));
  EXPECT_TRUE(entries().empty());

  const std::string stored =
      R"({"responseId":"r","data":{"id":"br"},"impression":1,"win_notice":1,"price":0.25,)"
      R"("requestid":"","bidderid":5,"ver":"","datetime":"2025-01-02 03:04:05"})";
  raw_->Do({"SET", key, stored});
  Call(processBillingnotice, Get("/billing_notice", billing));
  EXPECT_EQ(entries(), std::vector<std::string>{stored});

  // The re-queue happens before the fetch, so a signed billing URL that cannot be fetched still
  // re-queues; one that is not signed does not.
  const int closed_port = testsupport::FreePort();
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port) + "/b";
  Call(processBillingnotice,
       Get("/billing_notice", QueryOf(ad::BillingNoticeURL(key, 5, unreachable))));
  EXPECT_EQ(entries().size(), 2u);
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
