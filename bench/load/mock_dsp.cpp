// A fast stand-in DSP for the load bench: answers fixed OpenRTB bid responses, 2.5 on /dsp25 and
// 3.0 on /dsp30 (the files openrtb25.json and openrtb30.json of the answers folder, compacted),
// reads gzip request bodies, optionally answers gzip, optionally waits a fixed time per request to
// model a DSP's own work. Prints its counters to standard error when stopped.
//
//   load_mock_dsp --port N --answers DIR [--host 127.0.0.1] [--delay-us N] [--gzip-answers]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "bench/load/http_core.h"
#include "platform/encoding/gzip.h"

namespace {

// Far beyond any bid request the exchange sends.
constexpr size_t kMaxInflatedBody = 64 << 20;

// Whitespace between JSON tokens goes: bidders answer compact JSON.
std::string Minify(const std::string& text) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[++i]);
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out.push_back(c);
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Answer {
  std::string plain;
  std::string packed;   // gzip form, made once
  std::string version;  // what the x-openrtb-version header should say
};

struct Counters {
  std::atomic<uint64_t> dsp25{0}, dsp30{0}, gzip_bodies{0}, bad_bodies{0}, version_mismatch{0};
  std::atomic<uint64_t> not_found{0};
};

// The answer file's JSON, compact, with its gzip form made once.
std::optional<Answer> LoadAnswer(const std::string& path, const char* version) {
  auto text = ReadFile(path);
  if (!text) {
    std::fprintf(stderr, "load_mock_dsp: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  std::string plain = Minify(*text);
  std::string packed = encoding::GzipCompress(plain).data;
  return Answer{std::move(plain), std::move(packed), version};
}

bool AcceptsGzip(const loadbench::Request& req) {
  return req.Header("Accept-Encoding").find("gzip") != std::string_view::npos;
}

// A body must be JSON text, inflated first when the request says it is gzip.
bool BodyIsUsable(const loadbench::Request& req, Counters& counters) {
  if (req.Header("Content-Encoding") == "gzip") {
    counters.gzip_bodies.fetch_add(1, std::memory_order_relaxed);
    encoding::GzipInflater inflater(kMaxInflatedBody);
    std::string plain;
    return inflater.Feed(req.body, plain) && inflater.Finish() && !plain.empty() &&
           plain.front() == '{';
  }
  return !req.body.empty() && req.body.front() == '{';
}

struct Dsp {
  Answer answer25;
  Answer answer30;
  std::chrono::microseconds delay{0};
  bool gzip_answers = false;
  Counters counters;

  void Handle(const loadbench::Request& req, loadbench::Response& res);
  void PrintCounters(const loadbench::Server& server) const;
};

void Dsp::Handle(const loadbench::Request& req, loadbench::Response& res) {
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
}

void Dsp::PrintCounters(const loadbench::Server& server) const {
  const auto& s = server.Stats();
  std::fprintf(stderr,
               "load_mock_dsp :%d  connections %lu  /dsp25 %lu  /dsp30 %lu  gzip bodies %lu  "
               "bad bodies %lu  version mismatches %lu  other paths %lu  expect-100 %lu  "
               "bad requests %lu\n",
               server.Port(), s.connections.load(), counters.dsp25.load(), counters.dsp30.load(),
               counters.gzip_bodies.load(), counters.bad_bodies.load(),
               counters.version_mismatch.load(), counters.not_found.load(),
               s.expect_continue.load(), s.bad_requests.load());
}

}  // namespace

int main(int argc, char** argv) {
  loadbench::Args args(argc, argv);
  if (auto bad =
          args.Unknown({"--gzip-answers"}, {"--host", "--port", "--delay-us", "--answers"})) {
    std::fprintf(stderr, "load_mock_dsp: unknown argument %s\n", bad->c_str());
    return 2;
  }
  auto wait_for_stop = loadbench::BlockStopSignals();
  const std::string dir = args.Value("--answers").value_or(".");
  auto answer25 = LoadAnswer(dir + "/openrtb25.json", "2.5");
  auto answer30 = LoadAnswer(dir + "/openrtb30.json", "3.0");
  if (!answer25 || !answer30) {
    return 2;
  }
  static Dsp dsp{std::move(*answer25),
                 std::move(*answer30),
                 std::chrono::microseconds(args.Number("--delay-us", 0)),
                 args.Flag("--gzip-answers"),
                 {}};
  loadbench::Server server(
      [](const loadbench::Request& req, loadbench::Response& res) { dsp.Handle(req, res); });
  const std::string host = args.Value("--host").value_or("127.0.0.1");
  if (auto failure = server.Listen(host, static_cast<int>(args.Number("--port", 0)))) {
    std::fprintf(stderr, "load_mock_dsp: %s\n", failure->c_str());
    return 1;
  }
  server.Start();
  std::fprintf(stderr, "load_mock_dsp: listening on %s:%d\n", host.c_str(), server.Port());
  wait_for_stop();
  dsp.PrintCounters(server);
  // Connection threads may still be running: leave without tearing anything down under them.
  std::fflush(stderr);
  std::_Exit(0);
}
