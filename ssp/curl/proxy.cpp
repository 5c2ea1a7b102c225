/*
 * Decides whether one target is reached through a proxy, and through which one, from the
 * HTTP_PROXY, HTTPS_PROXY and NO_PROXY variables that ProxyEnv::FromEnvironment reads. ProxyFor
 * picks the variable by scheme and fills in the default port. It then asks Bypassed, which
 * lowercases the host and the NO_PROXY list and tests each comma-separated entry with
 * EntryMatches. Entries are CIDR ranges, literal addresses or host-name suffixes, and IP text goes
 * through ParseIP into an Address so that IPv4 and IPv6 share the matching code. NoProxyList
 * builds the separate string that libcurl checks for itself.
 */
#include "ssp/curl/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/text/ascii.h"

namespace curl {
namespace {

// The first name with a non-empty value wins, so an empty uppercase variable lets the lowercase
// one through; if neither has a value the result is empty.
std::string EnvAny(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') {
      return v;
    }
  }
  return {};
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped), with its family's bit count.
struct Address {
  // An IPv4 address fills only the first four bytes and leaves the rest zero, so `bits` (32 or
  // 128) must be compared along with the bytes to keep the two families apart.
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

// inet_pton needs a NUL-terminated string, hence the copy; IPv4 is tried first, and a host name
// gives nullopt.
std::optional<Address> ParseIP(std::string_view text) {
  const std::string s(text);
  Address a;
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    std::memcpy(a.bytes.data(), &v4, 4);
    a.bits = 32;
    return a;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(a.bytes.data(), &v6, 16);
    a.bits = 128;
    return a;
  }
  return std::nullopt;
}

bool PrefixMatches(const Address& net, int prefix, const Address& ip) {
  if (net.bits != ip.bits || prefix < 0 || prefix > net.bits) {
    return false;
  }
  for (int i = 0; i < prefix; ++i) {
    const int mask = 0x80 >> (i % 8);
    if ((net.bytes[i / 8] & mask) != (ip.bytes[i / 8] & mask)) {
      return false;
    }
  }
  return true;
}

// Every IPv4 address whose first byte is 127 counts, but for IPv6 only ::1 does; its parsed form
// is built once, on the first call.
bool IsLoopback(const Address& ip) {
  if (ip.bits == 32) {
    return ip.bytes[0] == 127;
  }
  static const Address kV6Loopback = *ParseIP("::1");
  return ip.bytes == kV6Loopback.bytes;
}

// Splits "host:port" or "[v6]:port"; a bare IPv6 address keeps its colons.
void SplitHostPort(std::string_view entry, std::string_view& host, std::string_view& port) {
  host = entry;
  port = {};
  // A '[' with no ']' leaves the whole entry as the host, and text after ']' that does not start
  // with ':' gives no port.
  if (!entry.empty() && entry.front() == '[') {
    const size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      host = entry.substr(1, close - 1);
      if (close + 1 < entry.size() && entry[close + 1] == ':') {
        port = entry.substr(close + 2);
      }
    }
    return;
  }
  // Only an entry with exactly one colon is split, so "ads.example.com:8080" gives a host and a
  // port while "::1" stays whole.
  const size_t colon = entry.rfind(':');
  if (colon != std::string_view::npos && entry.find(':') == colon) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
  }
}

// The host and the list arrive lowercased from Bypassed, so the comparisons below are exact.
bool EntryMatches(std::string_view entry, std::string_view host, std::string_view port,
                  const std::optional<Address>& ip) {
  const size_t slash = entry.find('/');
  if (slash != std::string_view::npos) {
    const auto net = ParseIP(entry.substr(0, slash));
    char* end = nullptr;
    const std::string bits(entry.substr(slash + 1));
    const long prefix = std::strtol(bits.c_str(), &end, 10);
    return net && ip && !bits.empty() && *end == '\0' && PrefixMatches(*net, prefix, *ip);
  }
  std::string_view ehost;
  std::string_view eport;
  SplitHostPort(entry, ehost, eport);
  // A literal address entry matches only the same family and bytes, and its port only if it names
  // one.
  if (const auto eip = ParseIP(ehost)) {
    return ip && eip->bits == ip->bits && eip->bytes == ip->bytes &&
           (eport.empty() || eport == port);
  }
  if (ehost.empty()) {
    return false;
  }
  bool subdomains_only = false;
  // "*.example.com" is cut to ".example.com", which the leading-dot rule below then treats as
  // subdomains only.
  if (ehost.substr(0, 2) == "*.") {
    ehost.remove_prefix(1);
  }
  if (ehost.front() == '.') {
    subdomains_only = true;
    ehost.remove_prefix(1);
  }
  if (ehost.empty()) {
    return false;
  }
  // With the entry "example.com", the host "ads.example.com" is `below` because the suffix is
  // preceded by '.', while "badexample.com" is not; with ".example.com", the host "example.com"
  // itself is excluded.
  const bool same = host == ehost;
  const bool below = host.size() > ehost.size() &&
                     host.substr(host.size() - ehost.size()) == ehost &&
                     host[host.size() - ehost.size() - 1] == '.';
  return (below || (same && !subdomains_only)) && (eport.empty() || eport == port);
}

// An empty host, "localhost" and loopback addresses skip the proxy before the list is even read.
bool Bypassed(const ProxyEnv& env, std::string_view host, std::string_view port) {
  const std::string h = ascii::Lower(host);
  if (h.empty() || h == "localhost") {
    return true;
  }
  const auto ip = ParseIP(h);
  if (ip && IsLoopback(*ip)) {
    return true;
  }
  const std::string list = ascii::Lower(env.no_proxy);
  std::string_view rest = list;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view entry = ascii::Trim(rest.substr(0, comma), ascii::kWhitespace);
    // Empty pieces from ",," or a trailing comma are skipped by the check below, and a lone "*"
    // bypasses every host.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry == "*") {
      return true;
    }
    if (!entry.empty() && EntryMatches(entry, h, port, ip)) {
      return true;
    }
  }
  return false;
}

std::string WithScheme(const std::string& proxy) {
  const std::string lower = ascii::Lower(proxy);
  if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) {
    return proxy;
  }
  if (lower.rfind("socks5://", 0) == 0) {
    return "socks5h://" + proxy.substr(9);  // the proxy resolves names, as SOCKS5 clients expect
  }
  return "http://" + proxy;
}

}  // namespace

ProxyEnv ProxyEnv::FromEnvironment() {
  ProxyEnv env;
  env.http_proxy = EnvAny("HTTP_PROXY", "http_proxy");
  env.https_proxy = EnvAny("HTTPS_PROXY", "https_proxy");
  env.no_proxy = EnvAny("NO_PROXY", "no_proxy");
  return env;
}

std::string ProxyFor(const ProxyEnv& env, std::string_view scheme, std::string_view host,
                     std::string_view port) {
  const std::string s = ascii::Lower(scheme);
  const std::string& proxy = s == "https" ? env.https_proxy : env.http_proxy;
  // Only http and https targets use a proxy; an https target uses HTTPS_PROXY, and every other
  // target uses HTTP_PROXY.
  if (proxy.empty() || (s != "http" && s != "https")) {
    return {};
  }
  // The default port is filled in so that NO_PROXY entries such as "host:443" match URLs that name
  // no port.
  if (port.empty()) {
    port = s == "https" ? "443" : "80";
  }
  if (Bypassed(env, host, port)) {
    return {};
  }
  return WithScheme(proxy);
}

std::string NoProxyList(const ProxyEnv& env) {
  // The loopback names always come first, and NO_PROXY is appended as set, not lowercased.
  std::string list = "localhost,127.0.0.1,::1";
  if (!env.no_proxy.empty()) {
    list += ",";
    list += env.no_proxy;
  }
  return list;
}

}  // namespace curl
