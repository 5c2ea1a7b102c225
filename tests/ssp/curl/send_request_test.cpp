/*
 * Drives curl::SendRequest, and the PrepareBid/PostBid pair it can be split into, against a
 * MockDsp to pin what goes on the wire and what comes back. Requests are POSTs whose body is
 * gzipped only when the gzip argument is 1. The answer body is returned whatever the status, and
 * every failure yields an empty string plus one log line through logger::Log. LogCapture collects
 * those lines, and the tests tell the stage by its tag: Error =0 with a parse message when the URL
 * cannot be built, Error =1 with a Post message when the exchange fails, and Error =2 when reading
 * the answer fails.
 */
#include "ssp/curl/send_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "platform/encoding/gzip.h"
#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "tests/support/log_capture.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/redis_server.h"

namespace {

using std::chrono::milliseconds;
using testsupport::CannedAnswer;
using testsupport::MockDsp;

const std::string kJson =
    R"({"id":"req-1","imp":[{"id":"1","banner":{"w":300,"h":250}}],"tmax":500})";

// A gzip body inflated, or "" when it is not gzip.
std::string Inflated(const std::string& body) {
  // The 1 << 20 cap covers the test bodies; a failed Feed or Finish, including one on a truncated
  // stream, yields "".
  encoding::GzipInflater inflater(1 << 20);
  std::string plain;
  return inflater.Feed(body, plain) && inflater.Finish() ? plain : "";
}

CannedAnswer Ok(std::string body) {
  CannedAnswer a;
  a.body = std::move(body);
  return a;
}

TEST(SendRequest, PlainBodyGoesOutAsJson) {
  // An absent value, 0 and 2 must all send plain JSON; only 1 turns on gzip, as the next test
  // shows.
  for (const std::optional<int64_t>& gzip :
       {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(2)}) {
    MockDsp dsp;
    dsp.Answer("/bid", Ok("{\"id\":\"r\"}"));
    EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/bid"), "2.5", 500, gzip), "{\"id\":\"r\"}");
    const auto reqs = dsp.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/bid");
    EXPECT_EQ(r.body, kJson);
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_FALSE(r.Header("Content-Encoding"));
    // An exact Content-Length with no Transfer-Encoding means the body goes out in one piece
    // rather than chunked, and the missing Expect header means there is no wait for a
    // 100-continue.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(kJson.size()));
    EXPECT_FALSE(r.Header("Transfer-Encoding"));
    EXPECT_FALSE(r.Header("Expect"));
    EXPECT_EQ(r.Header("X-Openrtb-Version"), "2.5");
    EXPECT_EQ(r.Header("Accept-Encoding"), "gzip");
    EXPECT_TRUE(r.Header("User-Agent"));
  }
}

TEST(SendRequest, GzipBodyIsOneMemberWithoutContentType) {
  MockDsp dsp;
  dsp.Answer("/bid", Ok("yes"));
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/bid"), "3.0", 500, 1), "yes");
  const auto reqs = dsp.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.Header("Content-Encoding"), "gzip");
  // The gzip request carries no Content-Type at all, not even application/json.
  EXPECT_FALSE(r.Header("Content-Type"));
  EXPECT_EQ(r.Header("X-Openrtb-Version"), "3.0");
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
  ASSERT_GE(r.body.size(), 10u);
  EXPECT_EQ(r.body.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));
  // Besides the four leading header bytes given above, the next four must be zero, and together
  // with the exact inflation below this pins the body to a single gzip member.
  EXPECT_EQ(r.body.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(Inflated(r.body), kJson);
}

TEST(SendRequest, APreparedBidContactsNobodyUntilPosted) {
  MockDsp dsp;
  dsp.Answer("/bid", Ok("yes"));
  testsupport::LogCapture log(logger::Log);
  // PrepareBid builds the full request, gzip included, without contacting the DSP; only PostBid
  // sends it, and neither call logs on success.
  const curl::PreparedBid bid = curl::PrepareBid(kJson, dsp.Url("/bid"), "2.5", 500, 1);
  EXPECT_FALSE(bid.error);
  EXPECT_TRUE(dsp.Requests().empty());
  EXPECT_EQ(Inflated(bid.request.body), kJson);
  EXPECT_EQ(curl::PostBid(bid), "yes");
  ASSERT_EQ(dsp.Requests().size(), 1u);
  EXPECT_EQ(dsp.Requests()[0].Header("Content-Encoding"), "gzip");
  EXPECT_EQ(log.Text(), "");
}

TEST(SendRequest, EmptyVersionStillSendsTheHeader) {
  MockDsp dsp;
  dsp.Answer("/bid", Ok("x"));
  curl::SendRequest(kJson, dsp.Url("/bid"), "", 500, std::nullopt);
  ASSERT_EQ(dsp.RequestCount(), 1u);
  // The header is present with an empty value rather than left out.
  EXPECT_EQ(dsp.Requests()[0].Header("X-Openrtb-Version"), "");
}

TEST(SendRequest, AnswerBodyComesBackWhateverTheStatus) {
  MockDsp dsp;
  CannedAnswer no_content;
  no_content.status = 204;
  dsp.Answer("/204", no_content);
  CannedAnswer failed = Ok("oops");
  failed.status = 500;
  dsp.Answer("/500", failed);
  CannedAnswer packed = Ok(kJson);
  packed.gzip = true;
  dsp.Answer("/gz", packed);
  CannedAnswer other = Ok("raw-bytes");
  other.headers.emplace_back("Content-Encoding", "x-custom");
  // A gzip answer is inflated before it is returned, while an unknown Content-Encoding such as
  // x-custom comes back untouched.
  dsp.Answer("/other", other);

  testsupport::LogCapture log(logger::Log);
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/204"), "2.5", 500, 0), "");
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/500"), "2.5", 500, 0), "oops");
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/gz"), "2.5", 500, 0), kJson);
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/other"), "2.5", 500, 0), "raw-bytes");
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/missing"), "2.5", 500, 0), "") << "404, no body";
  EXPECT_EQ(log.Text(), "") << "none of these is a failure";
}

TEST(SendRequest, RedirectsAreFollowedOverHttpOnly) {
  MockDsp dsp;
  CannedAnswer moved;
  moved.status = 307;
  moved.headers.emplace_back("Location", "/final");
  dsp.Answer("/moved", moved);
  dsp.Answer("/final", Ok("landed"));
  CannedAnswer to_file;
  to_file.status = 302;
  to_file.headers.emplace_back("Location", "file:///etc/passwd");
  dsp.Answer("/to-file", to_file);
  CannedAnswer loop;
  loop.status = 302;
  loop.headers.emplace_back("Location", "/loop");
  dsp.Answer("/loop", loop);

  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/moved"), "2.5", 2000, 0), "landed");
  const auto reqs = dsp.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  // 307 resends the same method and body, and the count of 2 shows the redirect was followed once.
  EXPECT_EQ(reqs[1].body, kJson) << "307 keeps the method and body";

  // Capture starts here so the checks below see only the two refused redirects.
  testsupport::LogCapture log(logger::Log);
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/to-file"), "2.5", 2000, 0), "");
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/loop"), "2.5", 5000, 0), "");
  // 2 requests come from the first exchange, 1 from /to-file, whose file: target is never
  // contacted, and at most 11 from the loop, so redirects are capped.
  EXPECT_LE(dsp.RequestCount(), 2u + 1u + 11u);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Error =1 Post \"" + dsp.Url("/to-file") + "\": "), std::string::npos)
      << text;
  EXPECT_NE(text.find("Error =1 Post \"" + dsp.Url("/loop") + "\": "), std::string::npos) << text;
}

TEST(SendRequest, OnlyHttpAndHttpsEndpointsAreContacted) {
  testsupport::LogCapture log(logger::Log);
  for (const char* url : {"file:///etc/passwd", "gopher://127.0.0.1:70/", "dict://127.0.0.1/x",
                          "ftp://127.0.0.1/", "", "dsp.example/bid"}) {
    EXPECT_EQ(curl::SendRequest(kJson, url, "2.5", 500, 0), "") << url;
  }
  const std::string text = log.Text();
  // The REQ dump is logged even though the file scheme is refused before anything is sent.
  EXPECT_NE(text.find("REQ POST file:///etc/passwd"), std::string::npos) << text;
  EXPECT_NE(text.find("Error =1 Post \"file:///etc/passwd\": unsupported protocol scheme \"file\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Error =1 Post \"\": unsupported protocol scheme \"\""), std::string::npos);
}

TEST(SendRequest, TimeLimitCoversTheWholeExchange) {
  MockDsp dsp;
  CannedAnswer slow = Ok("late");
  slow.delay = milliseconds(3000);
  dsp.Answer("/slow", slow);
  CannedAnswer stalled = Ok(std::string(64, 'b'));
  stalled.body_delay = milliseconds(3000);
  dsp.Answer("/stalled", stalled);

  testsupport::LogCapture log(logger::Log);
  // 100 ms against a 3000 ms wait for the headers fails the exchange: Error =1, with a REQ dump
  // that includes the headers.
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/slow"), "2.5", 100, 0), "");
  std::string text = log.Text();
  EXPECT_NE(text.find("REQ POST " + dsp.Url("/slow")), std::string::npos) << text;
  EXPECT_NE(text.find("X-Openrtb-Version: 2.5"), std::string::npos) << text;
  EXPECT_NE(text.find(": Error =1 Post \"" + dsp.Url("/slow") + "\": "), std::string::npos) << text;

  testsupport::LogCapture body_log(logger::Log);
  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/stalled"), "2.5", 300, 0), "");
  text = body_log.Text();
  // Here the headers arrive but the body stalls past 300 ms, so the limit also covers reading the
  // body: Error =2, with no REQ dump.
  EXPECT_NE(text.find(": Error =2 Post \""), std::string::npos) << text;
  EXPECT_EQ(text.find("REQ"), std::string::npos) << text;
}

// A DSP's answer is bounded in size after decoding (dsp_answer_limit_bytes) and in time, the
// gzip decoding included; past a bound it counts as no answer, logged as a failed read.
TEST(SendRequest, HostileAnswersAreCutAtTheirBounds) {
  // Exactly limit decoded bytes pass; anything more is treated as no answer, whether it arrives
  // plain, gzipped, as a gzip bomb, as an endless stream or as a truncated gzip stream.
  const auto limit = static_cast<size_t>(settings::Get().dsp_answer_limit_bytes);
  MockDsp dsp;
  dsp.Answer("/at-limit", Ok(std::string(limit, 'a')));
  dsp.Answer("/over", Ok(std::string(limit + 1, 'a')));
  CannedAnswer packed_over = Ok(std::string(limit + 1, 'a'));
  packed_over.gzip = true;
  dsp.Answer("/gzip-over", packed_over);
  CannedAnswer bomb = Ok(testsupport::GzipBomb(1024));  // 1 GiB once inflated
  bomb.headers.emplace_back("Content-Encoding", "gzip");
  dsp.Answer("/bomb", bomb);
  CannedAnswer endless = Ok("{\"id\":\"");
  endless.endless_chunk = std::string(4096, 'x');
  dsp.Answer("/endless", endless);
  // The first 20 bytes of a real gzip stream stop before its end, so inflating them fails.
  CannedAnswer truncated = Ok(encoding::GzipCompress(kJson).data.substr(0, 20));
  truncated.headers.emplace_back("Content-Encoding", "gzip");
  dsp.Answer("/truncated", truncated);

  EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/at-limit"), "2.5", 5000, 0).size(), limit);
  for (const char* path : {"/over", "/gzip-over", "/bomb", "/endless", "/truncated"}) {
    SCOPED_TRACE(path);
    testsupport::LogCapture log(logger::Log);
    EXPECT_EQ(curl::SendRequest(kJson, dsp.Url(path), "2.5", 5000, 0), "");
    const std::string text = log.Text();
    EXPECT_NE(text.find(": Error =2 Post \"" + dsp.Url(path) + "\": "), std::string::npos) << text;
    // Each of these cases must log exactly one line, the Error =2 line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

// Without a positive tmax the exchange still ends, at dsp_default_timeout_ms.
TEST(SendRequest, NoTmaxStillBoundsTheExchange) {
  MockDsp dsp;
  CannedAnswer never = Ok("late");
  never.delay = milliseconds(60000);
  dsp.Answer("/never", never);
  const auto bound = milliseconds(settings::Get().dsp_default_timeout_ms);
  // A tmax of 0 sets no limit for the request, so dsp_default_timeout_ms applies, and the 2000 ms
  // slack absorbs scheduling delay.
  for (const int64_t tmax : {0}) {
    testsupport::LogCapture log(logger::Log);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(curl::SendRequest(kJson, dsp.Url("/never"), "2.5", tmax, 0), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound + milliseconds(2000));
    EXPECT_NE(log.Text().find("Error =1"), std::string::npos) << log.Text();
  }
}

TEST(SendRequest, UnreachableOrUnparsableEndpointGivesEmptyBytes) {
  testsupport::LogCapture log(logger::Log);
  // FreePort gives a port with no listener, so the connection fails during the exchange and logs
  // Error =1.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/b";
  EXPECT_EQ(curl::SendRequest(kJson, closed, "2.5", 1000, 0), "");
  EXPECT_NE(log.Text().find("Error =1"), std::string::npos);

  testsupport::LogCapture parse_log(logger::Log);
  // Each URL fails to parse: port 99999 is out of range, the bracket is unclosed, the host has a
  // space, the scheme is missing, and there is a trailing newline.
  for (const char* url : {"http://127.0.0.1:99999/", "http://[::1/", "http://a b/", ":8080/x",
                          "http://dsp.example/\n"}) {
    EXPECT_EQ(curl::SendRequest(kJson, url, "2.5", 1000, 0), "") << url;
  }
  const std::string text = parse_log.Text();
  EXPECT_EQ(text.find("REQ"), std::string::npos) << text;
  size_t lines = 0;
  // Searching again from at + 1 counts each occurrence once; the five URLs must give five parse
  // lines and no REQ dump.
  for (size_t at = text.find("Error =0 parse \""); at != std::string::npos;
       at = text.find("Error =0 parse \"", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 5u) << text;
}

TEST(SendRequest, NoticeSendersDoNothing) {
  MockDsp dsp;
  // SendWNotices and SendLNotices open no connection, even for a valid URL.
  curl::SendWNotices(dsp.Url("/win"));
  curl::SendLNotices({dsp.Url("/loss"), "", "file:///x"});
  EXPECT_EQ(dsp.Connections(), 0);
}

}  // namespace
