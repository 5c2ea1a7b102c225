// The load bench's reference endpoint: per POST /ssp_request it makes the same DSP round trips as
// one auction of the exchange (the posted body sent to each DSP in turn with libcurl, one reused
// handle and its connections per serving thread) and answers a fixed small JSON, doing nothing
// else. Beside it the exchange's figures show what the exchange's own code adds to an auction.
// With --redis it also does the work every auction does however the exchange is written: it
// pushes the auction's events to Redis and waits for them where the exchange waits (before each
// DSP, the request event, together with the previous DSP's response event; after the last DSP,
// its response event; each the size of the posted body), and gzips the bodies for DSPs marked
// gzip.
//
//   load_bare_endpoint --port N --dsp VER,URL[,gzip] [--dsp ...] [--host 127.0.0.1]
//                      [--timeout-ms N] [--redis HOST:PORT]
// VER goes out as the x-openrtb-version header, as the exchange sends it.

#include <curl/curl.h>
#include <hiredis/hiredis.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/load/http_core.h"
#include "platform/encoding/gzip.h"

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

struct Dsp {
  std::string url;
  std::unique_ptr<curl_slist, HeaderDeleter> headers;
  bool gzip = false;
};

std::optional<Dsp> ParseDsp(const std::string& arg) {
  const size_t comma = arg.find(',');
  if (comma == std::string::npos) {
    return std::nullopt;
  }
  std::string url = arg.substr(comma + 1);
  constexpr std::string_view kGzip = ",gzip";
  const bool gzip = url.size() > kGzip.size() && url.ends_with(kGzip);
  if (gzip) {
    url.resize(url.size() - kGzip.size());
  }
  curl_slist* l = curl_slist_append(
      nullptr, gzip ? "Content-Encoding: gzip" : "Content-Type: application/json");
  if (gzip) {
    l = curl_slist_append(l, "Content-Type:");
  }
  l = curl_slist_append(l, ("X-Openrtb-Version: " + arg.substr(0, comma)).c_str());
  l = curl_slist_append(l, "Expect:");
  l = curl_slist_append(l, "Accept:");
  return Dsp{std::move(url), std::unique_ptr<curl_slist, HeaderDeleter>(l), gzip};
}

// Each serving thread's Redis connection, dialled on first use and again after a failure.
struct RedisDeleter {
  void operator()(redisContext* c) const { redisFree(c); }
};

class EventPusher {
 public:
  EventPusher(std::string host, int port) : host_(std::move(host)), port_(port) {}

  // Pushes `count` copies of `event` in one round trip and waits for every reply.
  bool Push(const std::string& event, int count) const {
    thread_local std::unique_ptr<redisContext, RedisDeleter> conn;
    if (!conn || conn->err != 0) {
      conn.reset(redisConnect(host_.c_str(), port_));
      if (!conn || conn->err != 0) {
        return false;
      }
    }
    for (int i = 0; i < count; ++i) {
      redisAppendCommand(conn.get(), "LPUSH bare_endpoint_events %b", event.data(), event.size());
    }
    bool ok = true;
    for (int i = 0; i < count; ++i) {
      void* reply = nullptr;
      if (redisGetReply(conn.get(), &reply) != REDIS_OK || reply == nullptr) {
        return false;
      }
      ok = ok && static_cast<redisReply*>(reply)->type == REDIS_REPLY_INTEGER;
      freeReplyObject(reply);
    }
    return ok;
  }

 private:
  std::string host_;
  int port_;
};

std::optional<EventPusher> ParseRedis(const std::optional<std::string>& arg) {
  if (!arg) {
    return std::nullopt;
  }
  const size_t colon = arg->rfind(':');
  const int port = colon == std::string::npos ? 0 : std::atoi(arg->c_str() + colon + 1);
  if (port <= 0) {
    return std::nullopt;
  }
  return EventPusher(arg->substr(0, colon), port);
}

// Posts `body` to the DSP; the answer body, empty on failure.
std::string Post(const Dsp& dsp, const std::string& body, long timeout_ms) {
  CURL* h = ThreadHandle();
  std::string answer;
  curl_easy_setopt(h, CURLOPT_URL, dsp.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, dsp.headers.get());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  if (curl_easy_perform(h) != CURLE_OK) {
    answer.clear();
  }
  return answer;
}

// Every --dsp argument, or nothing (after saying why) when one is malformed or none is given.
std::optional<std::vector<Dsp>> ParseDsps(const loadbench::Args& args) {
  std::vector<Dsp> dsps;
  for (const std::string& arg : args.Values("--dsp")) {
    auto dsp = ParseDsp(arg);
    if (!dsp) {
      std::fprintf(stderr, "load_bare_endpoint: --dsp wants VER,URL, got %s\n", arg.c_str());
      return std::nullopt;
    }
    dsps.push_back(std::move(*dsp));
  }
  if (dsps.empty()) {
    std::fprintf(stderr, "load_bare_endpoint: give at least one --dsp VER,URL\n");
    return std::nullopt;
  }
  return dsps;
}

}  // namespace

int main(int argc, char** argv) {
  loadbench::Args args(argc, argv);
  if (auto bad = args.Unknown({}, {"--host", "--port", "--dsp", "--timeout-ms", "--redis"})) {
    std::fprintf(stderr, "load_bare_endpoint: unknown argument %s\n", bad->c_str());
    return 2;
  }
  const std::string host = args.Value("--host").value_or("127.0.0.1");
  const long port = args.Number("--port", 0);
  const long timeout_ms = args.Number("--timeout-ms", 1000);
  const auto parsed = ParseDsps(args);
  if (!parsed) {
    return 2;
  }
  const std::vector<Dsp>& dsps = *parsed;
  const std::optional<std::string> redis_arg = args.Value("--redis");
  const std::optional<EventPusher> events = ParseRedis(redis_arg);
  if (redis_arg && !events) {
    std::fprintf(stderr, "load_bare_endpoint: --redis wants HOST:PORT, got %s\n",
                 redis_arg->c_str());
    return 2;
  }
  auto wait_for_stop = loadbench::BlockStopSignals();
  curl_global_init(CURL_GLOBAL_DEFAULT);

  static std::atomic<uint64_t> auctions{0}, failed_round_trips{0}, failed_pushes{0};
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
    auto push = [&](int count) {
      if (events && !events->Push(req.body, count)) {
        failed_pushes.fetch_add(1, std::memory_order_relaxed);
      }
    };
    bool answered = false;  // the previous DSP's response event rides with the next push
    for (const Dsp& dsp : dsps) {
      push(answered ? 2 : 1);
      const std::string packed = dsp.gzip ? encoding::GzipCompress(req.body).data : std::string();
      answered = !Post(dsp, dsp.gzip ? packed : req.body, timeout_ms).empty();
      if (!answered) {
        failed_round_trips.fetch_add(1, std::memory_order_relaxed);
      }
    }
    if (answered) {
      push(1);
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
      stderr,
      "load_bare_endpoint :%d  connections %lu  auctions %lu  failed round trips %lu  failed "
      "pushes %lu\n",
      server.Port(), server.Stats().connections.load(), auctions.load(), failed_round_trips.load(),
      failed_pushes.load());
  // Connection threads may still be running: leave without tearing anything down under them.
  std::fflush(stderr);
  std::_Exit(0);
}
