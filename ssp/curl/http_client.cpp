#include "ssp/curl/http_client.h"

#include <array>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/encoding/gzip.h"
#include "platform/text/ascii.h"

namespace curl {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kMaxPooledConnections = 32;  // per pooled easy handle
constexpr char kUserAgent[] = "ssp-http-client/1.1";
constexpr char kProtocols[] = "http,https";

// What libcurl reports while one exchange runs.
struct Exchange {
  bool read_body = true;
  size_t max_body = std::numeric_limits<size_t>::max();
  std::string body;
  bool aborted_by_us = false;  // the body was refused on purpose (read_body false)
  std::string body_error;      // why reading stopped early: too long or badly encoded
  std::optional<encoding::GzipInflater> inflater;  // for a gzip answer, decoded as it arrives
  // The header block being read, reset by every status line (redirects, 1xx).
  long block_status = 0;
  bool block_has_location = false;
  std::string block_encoding;
  // Set once a block ends that libcurl hands over as the answer (not 1xx, not a redirect).
  bool answer_started = false;
  std::string answer_encoding;
};

bool HeaderIs(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' && ascii::StartsWithFold(line, name);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  const std::string_view text = ascii::Trim(line, ascii::kWhitespace);
  if (line.rfind("HTTP/", 0) == 0) {
    ex.block_status = 0;
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      ex.block_status = std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    }
    ex.block_has_location = false;
    ex.block_encoding.clear();
  } else if (text.empty()) {
    const bool informational = ex.block_status >= 100 && ex.block_status < 200;
    const bool redirect = ex.block_status >= 300 && ex.block_status < 400 &&
                          ex.block_status != 304 && ex.block_has_location;
    if (!informational && !redirect) {
      ex.answer_started = true;
      ex.answer_encoding = ex.block_encoding;
    }
  } else if (HeaderIs(text, "Location")) {
    ex.block_has_location = true;
  } else if (HeaderIs(text, "Content-Encoding")) {
    ex.block_encoding =
        std::string(ascii::Trim(text.substr(sizeof("Content-Encoding")), ascii::kWhitespace));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  if (!ex.read_body) {
    ex.aborted_by_us = true;
    return 0;  // stop reading: the caller does not want the body
  }
  const std::string_view piece(data, size * count);
  if (ascii::EqualFold(ex.answer_encoding, "gzip")) {
    if (!ex.inflater) {
      ex.inflater.emplace(ex.max_body);
    }
    if (!ex.inflater->Feed(piece, ex.body)) {
      ex.body_error = ex.inflater->error();
      return 0;
    }
    return piece.size();
  }
  if (piece.size() > ex.max_body - ex.body.size()) {
    ex.body_error = "answer body over " + std::to_string(ex.max_body) + " bytes";
    return 0;
  }
  ex.body.append(piece);
  return piece.size();
}

std::string MethodWord(const std::string& method) {
  std::string word;
  for (size_t i = 0; i < method.size(); ++i) {
    word.push_back(i == 0 ? ascii::ToUpper(method[i]) : ascii::ToLower(method[i]));
  }
  return word;
}

// libcurl drops a header given as "Name:"; "Name;" sends it with an empty value.
std::string HeaderLine(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

bool BuildHeaders(const HttpRequest& req, HeaderList& list) {
  bool ok = true;
  for (const auto& [name, value] : req.headers) {
    ok = ok && list.Add(HeaderLine(name, value));
  }
  // Headers libcurl would add on its own: no Accept, no Expect (it would stall small time
  // limits), and no form content type on a POST that names none.
  ok = ok && list.Add("Accept:") && list.Add("Expect:");
  bool has_type = false;
  for (const auto& header : req.headers) {
    has_type = has_type || ascii::EqualFold(header.first, "Content-Type");
  }
  if (!has_type) {
    ok = ok && list.Add("Content-Type:");
  }
  // Asked for here rather than through libcurl so that only gzip is decoded.
  return ok && list.Add("Accept-Encoding: gzip");
}

// DSP URLs repeat from auction to auction: the checks of the last few URLs this thread sent to
// are kept rather than parsed again.
TargetResult CheckedTarget(const std::string& word, const std::string& url) {
  struct Checked {
    bool filled = false;
    std::string word;
    std::string url;
    TargetResult result;
  };
  thread_local std::array<Checked, 8> recent;
  thread_local size_t next = 0;
  for (const Checked& c : recent) {
    if (c.filled && c.url == url && c.word == word) {
      return c.result;
    }
  }
  Checked& slot = recent[next++ % recent.size()];
  slot = Checked{true, word, url, ParseTarget(word, url)};
  return slot.result;
}

HttpResponse Failed(Failure failure, std::string error) {
  HttpResponse r;
  r.failure = failure;
  r.error = std::move(error);
  return r;
}

}  // namespace

HttpClient& HttpClient::Shared() {
  // Never destroyed: serving threads may still use it while the process exits.
  static HttpClient* client = new HttpClient();
  return *client;
}

HttpClient::HttpClient() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  proxy_env_ = ProxyEnv::FromEnvironment();
  no_proxy_list_ = NoProxyList(proxy_env_);
}

HttpResponse HttpClient::Do(const HttpRequest& req) {
  const std::string word = MethodWord(req.method);
  TargetResult target = CheckedTarget(word, req.url);
  if (!target.target) {
    return Failed(target.failure, target.error);
  }
  const UrlTarget& t = *target.target;
  const std::string prefix = word + " \"" + req.url + "\": ";
  HeaderList headers;
  EasyHandle easy = pool_.Take();
  if (!easy || !BuildHeaders(req, headers)) {
    pool_.Give(std::move(easy));
    return Failed(Failure::Build, prefix + "out of memory");
  }
  CURL* h = easy.get();
  Exchange ex;
  ex.read_body = req.read_body;
  if (req.max_body_bytes > 0) {
    ex.max_body = static_cast<size_t>(req.max_body_bytes);
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  const std::string proxy = ProxyFor(proxy_env_, t.scheme, t.host, t.port);

  curl_easy_setopt(h, CURLOPT_SHARE, shared_.get());
  curl_easy_setopt(h, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxPooledConnections);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   req.timeout_ms > 0 ? static_cast<long>(req.timeout_ms) : 0L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());  // "" keeps libcurl off the environment
  curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy_list_.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  if (req.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
  } else if (req.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  const CURLcode rc = curl_easy_perform(h);
  HttpResponse out;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &out.status);
  const bool refused_body = rc == CURLE_WRITE_ERROR && ex.aborted_by_us;
  if (rc == CURLE_WRITE_ERROR && !ex.body_error.empty()) {
    out.failure = Failure::Read;
    out.error = prefix + ex.body_error;
  } else if (rc != CURLE_OK && !refused_body) {
    out.failure = ex.answer_started ? Failure::Read : Failure::Exchange;
    out.error = prefix + (errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc));
  }
  pool_.Give(std::move(easy));
  if (!out.ok()) {
    return out;
  }
  if (ex.inflater && !ex.inflater->Finish()) {
    return Failed(Failure::Read, prefix + ex.inflater->error());
  }
  out.body = std::move(ex.body);
  return out;
}

std::string Describe(const HttpRequest& req) {
  std::string line = req.method + " " + req.url + " {";
  for (size_t i = 0; i < req.headers.size(); ++i) {
    line += (i == 0 ? "" : ", ") + req.headers[i].first + ": " + req.headers[i].second;
  }
  line += "} body " + std::to_string(req.body.size()) + " bytes";
  return line;
}

}  // namespace curl
