/*
 * Exercises the shared curl::HttpClient both directly through Do and through curl::SendRequest,
 * against a MockDsp that records requests and counts connections. The tests check that both entry
 * points draw on one connection pool and that answers are never crossed between concurrent
 * callers. They also check that a GET can stop once the headers arrive, and that each failure
 * reports its stage (Build, Exchange or Read) along with a message.
 */
#include "ssp/curl/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ssp/curl/send_request.h"
#include "tests/support/mock_dsp.h"

namespace {

using std::chrono::milliseconds;
using testsupport::CannedAnswer;
using testsupport::MockDsp;
using testsupport::RecordedRequest;

TEST(HttpClient, ReusesConnectionsAcrossExchanges) {
  MockDsp dsp;
  CannedAnswer a;
  a.body = "ok";
  dsp.Answer("/bid", a);
  for (int i = 0; i < 5; ++i) {
    // i % 2 alternates plain and gzip request bodies, so both encodings have to reuse the same
    // pooled connection.
    EXPECT_EQ(curl::SendRequest("{}", dsp.Url("/bid"), "2.5", 1000, i % 2), "ok");
  }
  curl::HttpRequest get;
  get.url = dsp.Url("/bid");
  EXPECT_TRUE(curl::HttpClient::Shared().Do(get).ok());
  EXPECT_EQ(dsp.RequestCount(), 6u);
  // Six requests over one connection means SendRequest and Do draw on the same
  // HttpClient::Shared() pool.
  EXPECT_EQ(dsp.Connections(), 1) << "the shared pool keeps the connection";
}

TEST(HttpClient, ConcurrentExchangesEachGetTheirOwnAnswer) {
  MockDsp dsp;
  dsp.Handle("/echo", [](const RecordedRequest& req) {
    CannedAnswer a;
    a.body = "echo:" + req.DecodedBody().value_or("?");
    // The answer's gzip flag follows the parity of the request body's length, so every thread gets
    // both encoded and plain answers.
    a.gzip = req.body.size() % 2 == 0;
    return a;
  });
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string body =
            "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}";
        const std::string got =
            curl::SendRequest(body, dsp.Url("/echo"), "2.5", 5000, (t + i) % 2 == 0 ? 1 : 0);
        // Each thread sends a body naming its own t and i, so any answer meant for another caller
        // shows up as a mismatch.
        wrong += got == "echo:" + body ? 0 : 1;
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(dsp.RequestCount(), static_cast<size_t>(kThreads * kEach));
  // 8 threads × 25 exchanges make 200 requests, yet at most two connections per thread may be
  // opened.
  EXPECT_LE(dsp.Connections(), kThreads * 2);
}

TEST(HttpClient, GetWithoutBodyReadEndsAtTheHeader) {
  MockDsp dsp;
  CannedAnswer stalled;
  stalled.status = 500;
  stalled.body = std::string(1000, 'z');
  stalled.body_delay = milliseconds(10000);  // would hold a reader until the server goes away
  dsp.Answer("/notice", stalled);

  curl::HttpRequest get;
  get.url = dsp.Url("/notice?x=1");
  // With read_body false, Do returns once the status and headers are in, so the 10-second body
  // delay never holds the call.
  get.read_body = false;
  const auto res = curl::HttpClient::Shared().Do(get);
  // ok() reflects a completed exchange, not the HTTP status, so a 500 still counts as success.
  EXPECT_TRUE(res.ok()) << res.error;
  EXPECT_EQ(res.status, 500);
  ASSERT_EQ(dsp.RequestCount(), 1u);
  const auto req = dsp.Requests()[0];
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.target, "/notice?x=1");
  EXPECT_TRUE(req.body.empty());
  EXPECT_FALSE(req.Header("Content-Type"));
}

TEST(HttpClient, FailuresNameTheStage) {
  curl::HttpRequest get;
  get.url = "";
  auto res = curl::HttpClient::Shared().Do(get);
  // An empty URL fails when the exchange starts, not while the request is built, so it is an
  // Exchange failure.
  EXPECT_EQ(res.failure, curl::Failure::Exchange);
  EXPECT_EQ(res.error, "Get \"\": unsupported protocol scheme \"\"");

  get.url = "http://dsp.example:bad/";
  res = curl::HttpClient::Shared().Do(get);
  EXPECT_EQ(res.failure, curl::Failure::Build);
  // rfind from position 0 only checks that the message begins with the parse prefix.
  EXPECT_EQ(res.error.rfind("parse \"http://dsp.example:bad/\": ", 0), 0u) << res.error;

  get.url = "http:///nohost";
  res = curl::HttpClient::Shared().Do(get);
  // A URL with no host gets past building and fails only at the exchange.
  EXPECT_EQ(res.failure, curl::Failure::Exchange) << res.error;

  MockDsp dsp;
  CannedAnswer broken;
  broken.body = "not gzip";
  broken.headers.emplace_back("Content-Encoding", "gzip");
  dsp.Answer("/broken", broken);
  get.url = dsp.Url("/broken");
  res = curl::HttpClient::Shared().Do(get);
  // A gzip Content-Encoding over a body that is not gzip fails while reading, and whatever was
  // read is dropped.
  EXPECT_EQ(res.failure, curl::Failure::Read) << res.error;
  EXPECT_TRUE(res.body.empty());
}

}  // namespace
