#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ssp/curl/curl_handles.h"
#include "ssp/curl/proxy.h"
#include "ssp/curl/url_target.h"

namespace curl {

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  // Sent as given, in this order; an empty value goes out as an empty header.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;        // POST only; sent with its length, never chunked
  int64_t timeout_ms = 0;  // bounds the whole exchange, redirects and body included; <= 0: none
  bool read_body = true;   // false: the answer is closed as soon as its header is in
  int64_t max_body_bytes =
      0;  // a longer body (counted after gzip decoding) fails the read; <= 0: none
};

struct HttpResponse {
  Failure failure = Failure::None;
  std::string error;  // what went wrong, naming the method and the URL
  long status = 0;
  std::string body;  // gzip answers arrive decoded; other encodings as received

  bool ok() const { return failure == Failure::None; }
};

// The process-wide HTTP client: pooled handles with their connections shared by every thread,
// proxies from the environment, redirects followed (at most 10, http and https only), gzip asked
// for and decoded.
class HttpClient {
 public:
  static HttpClient& Shared();

  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Blocks until the exchange ends; never throws.
  HttpResponse Do(const HttpRequest& request);

 private:
  HttpClient();

  ProxyEnv proxy_env_;
  std::string no_proxy_list_;
  SharedState shared_;
  EasyPool pool_;  // declared after the shared state: its handles go first
};

// One line naming the method, URL and headers, for the service log.
std::string Describe(const HttpRequest& request);

}  // namespace curl
