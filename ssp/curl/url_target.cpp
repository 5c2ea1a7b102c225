/*
 * Checks a request URL before any connection is made. It rejects control bytes, reads the scheme
 * by hand so that only http and https go further, and then lets libcurl's URL API parse and
 * normalise the rest and give back the URL, host and port. Each failure is marked Build or
 * Exchange, and its text starts with "parse" and the quoted URL, or with the method and the quoted
 * URL. The CURLU handle and every string from curl_url_get are held by unique_ptr with deleters
 * that call libcurl's own free functions.
 */
#include "ssp/curl/url_target.h"

#include <curl/curl.h>

#include <memory>

#include "platform/text/ascii.h"

namespace curl {
namespace {

struct UrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};

struct PartDeleter {
  void operator()(char* p) const { curl_free(p); }
};

std::string Quoted(std::string_view url) {
  std::string q = "\"";
  q += url;
  q += "\"";
  return q;
}

TargetResult Fail(Failure failure, std::string error) {
  TargetResult r;
  r.failure = failure;
  r.error = std::move(error);
  return r;
}

// The scheme as the URL's first characters spell it: a letter, then letters, digits, "+", "-"
// or ".", up to a ":". Nullopt when the text starts with ":" (no scheme before it).
std::optional<std::string> LeadingScheme(std::string_view url) {
  // Text with no ':' after the scheme characters gives an empty string, not nullopt; e.g.
  // "example.com/x" stops at '/', and ParseTarget then reports it as an unsupported scheme. A
  // digit in first place stops the scan at once.
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    if (ascii::IsAlpha(c)) {
      continue;
    }
    if ((ascii::IsDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) {
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        return std::nullopt;
      }
      return ascii::Lower(url.substr(0, i));
    }
    break;
  }
  return std::string();
}

// Any error or null result gives an empty string; `owned` frees libcurl's copy once it has been
// copied into the std::string.
std::string Part(CURLU* u, CURLUPart part, unsigned flags) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
    return {};
  }
  std::unique_ptr<char, PartDeleter> owned(raw);
  return std::string(raw);
}

}  // namespace

TargetResult ParseTarget(std::string_view method, std::string_view url) {
  const std::string parse_prefix = "parse " + Quoted(url) + ": ";
  const std::string send_prefix = std::string(method) + " " + Quoted(url) + ": ";
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes below 0x20 and DEL are refused before libcurl sees them; bytes of 0x80 and above pass.
    if (c < 0x20 || c == 0x7f) {
      return Fail(Failure::Build, parse_prefix + "invalid control character in URL");
    }
  }
  const auto scheme = LeadingScheme(url);
  if (!scheme) {
    return Fail(Failure::Build, parse_prefix + "missing protocol scheme");
  }
  // A scheme that parses but is not http or https is an Exchange failure, with the method in its
  // text.
  if (*scheme != "http" && *scheme != "https") {
    return Fail(Failure::Exchange, send_prefix + "unsupported protocol scheme " + Quoted(*scheme));
  }
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) {
    return Fail(Failure::Build, parse_prefix + "out of memory");
  }
  const std::string text(url);
  const CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc == CURLUE_NO_HOST) {
    return Fail(Failure::Exchange, send_prefix + "no host in request URL");
  }
  if (rc != CURLUE_OK) {
    return Fail(Failure::Build, parse_prefix + curl_url_strerror(rc));
  }
  UrlTarget t;
  t.url = Part(u.get(), CURLUPART_URL, 0);
  t.scheme = *scheme;
  t.host = Part(u.get(), CURLUPART_HOST, 0);
  // The brackets are removed so that ProxyFor and ParseIP see a bare IPv6 address.
  if (t.host.size() >= 2 && t.host.front() == '[' && t.host.back() == ']') {
    t.host = t.host.substr(1, t.host.size() - 2);
  }
  // CURLU_DEFAULT_PORT fills in 80 or 443 when the URL names no port.
  t.port = Part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  TargetResult r;
  r.target = std::move(t);
  return r;
}

}  // namespace curl
