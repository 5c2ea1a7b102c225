// The floor the exchange is judged against: per POST /ssp_request it makes the same DSP round
// trips as an auction (the posted body sent to each DSP in turn with libcurl, one reused handle
// and its connections per serving thread) and answers a fixed small JSON, doing nothing else.
//
//   load_bare_endpoint --port N --dsp URL [--dsp URL ...] [--host 127.0.0.1] [--timeout-ms N]

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/load/http_core.h"

namespace {

constexpr char kAnswer[] =
    R"({"ads":{"1":{"id":"bare","bidid":"bare-1","cur":"USD","seat":"s","imp":"1","price":1.5}}})"
    "\n";

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};

struct HeaderDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// One handle per serving thread: its connection cache keeps one open connection per DSP.
CURL* ThreadHandle() {
  thread_local std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  return handle.get();
}

curl_slist* Headers() {
  static std::unique_ptr<curl_slist, HeaderDeleter> list([] {
    curl_slist* l = curl_slist_append(nullptr, "Content-Type: application/json");
    l = curl_slist_append(l, "Expect:");
    return curl_slist_append(l, "Accept:");
  }());
  return list.get();
}

// Posts `body` to `url`; the answer body, empty on failure.
std::string Post(const std::string& url, const std::string& body, long timeout_ms) {
  CURL* h = ThreadHandle();
  std::string answer;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, Headers());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  if (curl_easy_perform(h) != CURLE_OK) {
    answer.clear();
  }
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  loadbench::Args args(argc, argv);
  if (auto bad = args.Unknown({}, {"--host", "--port", "--dsp", "--timeout-ms"})) {
    std::fprintf(stderr, "load_bare_endpoint: unknown argument %s\n", bad->c_str());
    return 2;
  }
  const std::string host = args.Value("--host").value_or("127.0.0.1");
  const long port = args.Number("--port", 0);
  const long timeout_ms = args.Number("--timeout-ms", 1000);
  const std::vector<std::string> dsps = args.Values("--dsp");
  if (dsps.empty()) {
    std::fprintf(stderr, "load_bare_endpoint: give at least one --dsp URL\n");
    return 2;
  }
  auto wait_for_stop = loadbench::BlockStopSignals();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  static std::atomic<uint64_t> auctions{0}, failed_round_trips{0};
  loadbench::Server server([&](const loadbench::Request& req, loadbench::Response& res) {
    if (req.Path() != "/ssp_request") {
      res.status = 404;
      return;
    }
    if (req.method != "POST") {
      res.status = 405;
      return;
    }
    auctions.fetch_add(1, std::memory_order_relaxed);
    for (const std::string& url : dsps) {
      if (Post(url, req.body, timeout_ms).empty()) {
        failed_round_trips.fetch_add(1, std::memory_order_relaxed);
      }
    }
    res.body = kAnswer;
  });
  if (auto failure = server.Listen(host, static_cast<int>(port))) {
    std::fprintf(stderr, "load_bare_endpoint: %s\n", failure->c_str());
    return 1;
  }
  server.Start();
  std::fprintf(stderr, "load_bare_endpoint: listening on %s:%d\n", host.c_str(), server.Port());
  wait_for_stop();
  std::fprintf(
      stderr, "load_bare_endpoint :%d  connections %lu  auctions %lu  failed round trips %lu\n",
      server.Port(), server.Stats().connections.load(), auctions.load(), failed_round_trips.load());
  // Connection threads may still be running: leave without tearing anything down under them.
  std::fflush(stderr);
  std::_Exit(0);
}
