// A fast stand-in DSP for the load bench: answers fixed OpenRTB bid responses, 2.5 on /dsp25 and
// 3.0 on /dsp30, reads gzip request bodies, optionally answers gzip, optionally waits a fixed time
// per request to model a DSP's own work. Prints its counters to standard error when stopped.
//
//   load_mock_dsp --port N [--host 127.0.0.1] [--delay-us N] [--gzip-answers]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/load/http_core.h"
#include "platform/encoding/gzip.h"

namespace {

// Both answers bid on impressions "1" and "2" of the bench's ad request, with the macros and
// placeholders a real bidder puts in its notice URLs and markup.
constexpr char kAnswer25[] =
    R"({"id":"bench-25","bidid":"bb25-7731","cur":"USD","seatbid":[{"seat":"seat-25","bid":[)"
    R"({"id":"b25-1","impid":"1","price":1.42,"adid":"ad-25-300","cid":"camp-25","crid":"cr-25-300",)"
    R"("nurl":"https://win.dsp25.example/n?p=${AUCTION_PRICE}&i=${AUCTION_IMP_ID}&a=${AUCTION_ID}",)"
    R"("burl":"https://bill.dsp25.example/b?p=${AUCTION_PRICE:BF}&s=${AUCTION_SEAT_ID}",)"
    R"("lurl":"https://loss.dsp25.example/l?r=${AUCTION_LOSS}&p=${AUCTION_PRICE}",)"
    R"("adm":"<div class=\"ad\"><a href=\"https://click.dsp25.example/c?n={ad_network_id}&d={days}\"><img src=\"https://cdn.dsp25.example/300x250.jpg\" width=\"300\" height=\"250\"></a></div>",)"
    R"("adomain":["brand-25.example"],"cat":["IAB2"],"attr":[1],"w":300,"h":250},)"
    R"({"id":"b25-2","impid":"2","price":0.87,"adid":"ad-25-728","cid":"camp-25","crid":"cr-25-728",)"
    R"("nurl":"https://win.dsp25.example/n?p=${AUCTION_PRICE}&i=${AUCTION_IMP_ID}",)"
    R"("burl":"https://bill.dsp25.example/b?p=${AUCTION_PRICE:BF}",)"
    R"("adm":"<div class=\"ad\"><a href=\"https://click.dsp25.example/c?n={ad_network_id}\"><img src=\"https://cdn.dsp25.example/728x90.jpg\" width=\"728\" height=\"90\"></a></div>",)"
    R"("adomain":["brand-25.example"],"w":728,"h":90}]}]})";

constexpr char kAnswer30[] =
    R"({"id":"bench-30","bidid":"bb30-1902","cur":"USD","seatbid":[{"seat":"seat-30","bid":[)"
    R"({"id":"b30-1","item":"1","price":1.55,"cid":"camp-30","tactic":"t-1",)"
    R"("nurl":"https://win.dsp30.example/n?p=${AUCTION_PRICE}&i=${AUCTION_IMP_ID}",)"
    R"("burl":"https://bill.dsp30.example/b?p=${AUCTION_PRICE:BF}",)"
    R"("lurl":"https://loss.dsp30.example/l?r=${AUCTION_LOSS}",)"
    R"("media":{"ad":{"id":"ad-30-300","adomain":["brand-30.example"],"cat":["IAB3-1"],"attr":[1,3]},)"
    R"("display":{"ctype":[2],"adm":"<div><a href=\"https://click.dsp30.example/c?n={ad_network_id}\"><img src=\"https://cdn.dsp30.example/300x250.png\"></a></div>"}}},)"
    R"({"id":"b30-2","item":"2","price":0.91,"cid":"camp-30",)"
    R"("nurl":"https://win.dsp30.example/n?p=${AUCTION_PRICE}",)"
    R"("media":{"ad":{"id":"ad-30-728","adomain":["brand-30.example"]},)"
    R"("display":{"adm":"<div><img src=\"https://cdn.dsp30.example/728x90.png\"></div>"}}}]}]})";

struct Answer {
  std::string plain;
  std::string packed;   // gzip form, made once
  std::string version;  // what the x-openrtb-version header should say
};

struct Counters {
  std::atomic<uint64_t> dsp25{0}, dsp30{0}, gzip_bodies{0}, bad_bodies{0}, version_mismatch{0};
  std::atomic<uint64_t> not_found{0};
};

Answer MakeAnswer(const char* body, const char* version) {
  Answer a{body, encoding::GzipCompress(body).data, version};
  return a;
}

bool AcceptsGzip(const loadbench::Request& req) {
  return req.Header("Accept-Encoding").find("gzip") != std::string_view::npos;
}

// A body must be JSON text, inflated first when the request says it is gzip.
bool BodyIsUsable(const loadbench::Request& req, Counters& counters) {
  if (req.Header("Content-Encoding") == "gzip") {
    counters.gzip_bodies.fetch_add(1, std::memory_order_relaxed);
    auto plain = encoding::GzipDecompress(req.body);
    return !plain.error && !plain.data.empty() && plain.data.front() == '{';
  }
  return !req.body.empty() && req.body.front() == '{';
}

}  // namespace

int main(int argc, char** argv) {
  loadbench::Args args(argc, argv);
  if (auto bad = args.Unknown({"--gzip-answers"}, {"--host", "--port", "--delay-us"})) {
    std::fprintf(stderr, "load_mock_dsp: unknown argument %s\n", bad->c_str());
    return 2;
  }
  const std::string host = args.Value("--host").value_or("127.0.0.1");
  const long port = args.Number("--port", 0);
  const auto delay = std::chrono::microseconds(args.Number("--delay-us", 0));
  const bool gzip_answers = args.Flag("--gzip-answers");
  auto wait_for_stop = loadbench::BlockStopSignals();

  static Counters counters;
  static const Answer answer25 = MakeAnswer(kAnswer25, "2.5");
  static const Answer answer30 = MakeAnswer(kAnswer30, "3.0");
  loadbench::Server server([&](const loadbench::Request& req, loadbench::Response& res) {
    const std::string_view path = req.Path();
    const Answer* answer = path == "/dsp25" ? &answer25 : path == "/dsp30" ? &answer30 : nullptr;
    if (answer == nullptr) {
      counters.not_found.fetch_add(1, std::memory_order_relaxed);
      res.status = path == "/health" ? 200 : 404;
      res.content_type = "text/plain";
      res.body = path == "/health" ? "ok" : "";
      return;
    }
    (answer == &answer25 ? counters.dsp25 : counters.dsp30).fetch_add(1, std::memory_order_relaxed);
    if (req.Header("x-openrtb-version") != answer->version) {
      counters.version_mismatch.fetch_add(1, std::memory_order_relaxed);
    }
    if (req.method != "POST" || !BodyIsUsable(req, counters)) {
      counters.bad_bodies.fetch_add(1, std::memory_order_relaxed);
      res.status = 400;
      return;
    }
    if (delay.count() > 0) {
      std::this_thread::sleep_for(delay);
    }
    if (gzip_answers && AcceptsGzip(req)) {
      res.content_encoding = "gzip";
      res.body = answer->packed;
    } else {
      res.body = answer->plain;
    }
  });
  if (auto failure = server.Listen(host, static_cast<int>(port))) {
    std::fprintf(stderr, "load_mock_dsp: %s\n", failure->c_str());
    return 1;
  }
  server.Start();
  std::fprintf(stderr, "load_mock_dsp: listening on %s:%d\n", host.c_str(), server.Port());
  wait_for_stop();
  const auto& s = server.Stats();
  std::fprintf(stderr,
               "load_mock_dsp :%d  connections %lu  /dsp25 %lu  /dsp30 %lu  gzip bodies %lu  "
               "bad bodies %lu  version mismatches %lu  other paths %lu  expect-100 %lu  "
               "bad requests %lu\n",
               server.Port(), s.connections.load(), counters.dsp25.load(), counters.dsp30.load(),
               counters.gzip_bodies.load(), counters.bad_bodies.load(),
               counters.version_mismatch.load(), counters.not_found.load(),
               s.expect_continue.load(), s.bad_requests.load());
  // Connection threads may still be running: leave without tearing anything down under them.
  std::fflush(stderr);
  std::_Exit(0);
}
