// Cost of reading one request from a connection's bytes into the request a handler sees: a GET
// head as players send it, and an ad request's POST head with its body.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/request_reader.h"

namespace {

const std::string kGet =
    "GET /win_notice?auction=a1&price=1.25&imp=1 HTTP/1.1\r\nHost: ssp.example.com:8595\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0 Safari/537.36\r\nAccept: */*\r\nAccept-Encoding: gzip, deflate\r\n"
    "Connection: keep-alive\r\n\r\n";

std::string Post() {
  const std::string body(1000, ' ');
  return "POST /ssp_request HTTP/1.1\r\nHost: ssp.example.com:8595\r\nUser-Agent: loadgen/1.0\r\n"
         "Content-Type: application/json\r\nAccept: */*\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The bytes are copied first, as a connection reads them into its buffer.
http::Request ReadOne(const std::string& bytes) {
  const std::string buffer = bytes;
  std::string_view unread = buffer;
  http::RequestReader reader(1 << 20, 1 << 20, nullptr);
  while (reader.Read(unread) == http::RequestReader::Progress::kHead) {
  }
  return reader.TakeRequest();
}

void BM_ReadGet(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadOne(kGet));
  }
}
BENCHMARK(BM_ReadGet);

void BM_ReadPost(benchmark::State& state) {
  const std::string post = Post();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadOne(post));
  }
}
BENCHMARK(BM_ReadPost);

}  // namespace

BENCHMARK_MAIN();
