/*
 * Checks how curl::ProxyFor picks a proxy URL from a curl::ProxyEnv for a given scheme, host and
 * port, and how ProxyEnv::FromEnvironment and NoProxyList read the process environment. The table
 * test pins the no_proxy matching rules one case at a time, and an empty want means the host is
 * contacted directly.
 */
#include "ssp/curl/proxy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ProxyFor, FollowsTheUsualEnvironmentRules) {
  curl::ProxyEnv env;
  env.http_proxy = "proxy.example:3128";
  env.https_proxy = "https://secure-proxy.example:443";
  // Entries carry stray spaces around the commas, which must be trimmed; the list mixes plain
  // domains, a leading-dot domain, a wildcard, a CIDR range, a bare address, a host with port and
  // a bracketed IPv6 address.
  env.no_proxy =
      " internal.example, .sub.example ,*.wild.example,10.0.0.0/8,192.168.1.5,"
      "ported.example:8080,[2001:db8::1]";
  const struct {
    const char* scheme;
    const char* host;
    const char* port;
    const char* want;
  } cases[] = {
      {"http", "dsp.example", "", "http://proxy.example:3128"},
      {"HTTP", "dsp.example", "80", "http://proxy.example:3128"},
      {"https", "dsp.example", "", "https://secure-proxy.example:443"},
      {"http", "localhost", "8080", ""},
      {"http", "LOCALHOST", "", ""},
      {"http", "127.0.0.1", "", ""},
      {"http", "127.9.9.9", "", ""},
      {"http", "::1", "", ""},
      {"http", "internal.example", "", ""},
      {"http", "api.internal.example", "", ""},
      {"http", "notinternal.example", "", "http://proxy.example:3128"},
      {"http", "sub.example", "", "http://proxy.example:3128"},
      {"http", "a.sub.example", "", ""},
      {"http", "wild.example", "", "http://proxy.example:3128"},
      {"http", "x.wild.example", "", ""},
      {"http", "10.20.30.40", "", ""},
      {"http", "11.0.0.1", "", "http://proxy.example:3128"},
      {"http", "192.168.1.5", "", ""},
      {"http", "192.168.1.6", "", "http://proxy.example:3128"},
      {"http", "ported.example", "8080", ""},
      {"http", "ported.example", "", "http://proxy.example:3128"},
      {"http", "2001:db8::1", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(curl::ProxyFor(env, c.scheme, c.host, c.port), c.want)
        << c.scheme << "://" << c.host << ":" << c.port;
  }
}

TEST(ProxyFor, UnsetStarAndSchemes) {
  curl::ProxyEnv env;
  EXPECT_EQ(curl::ProxyFor(env, "http", "dsp.example", ""), "");
  env.http_proxy = "socks5://sock.example:1080";
  // A socks5 proxy comes back as socks5h, so host names are resolved at the proxy.
  EXPECT_EQ(curl::ProxyFor(env, "http", "dsp.example", ""), "socks5h://sock.example:1080");
  EXPECT_EQ(curl::ProxyFor(env, "https", "dsp.example", ""), "") << "https has its own variable";
  env.no_proxy = "*";
  // A lone * in no_proxy bypasses the proxy for every host.
  EXPECT_EQ(curl::ProxyFor(env, "http", "dsp.example", ""), "");
}

TEST(ProxyEnv, UppercaseWinsOverLowercase) {
  setenv("HTTP_PROXY", "upper.example:1", 1);
  setenv("http_proxy", "lower.example:2", 1);
  setenv("https_proxy", "lower.example:3", 1);
  // Uppercase HTTPS_PROXY and NO_PROXY are cleared so that the lowercase values are read, which
  // shows lowercase is used whenever uppercase is absent.
  unsetenv("HTTPS_PROXY");
  setenv("no_proxy", "a.example", 1);
  unsetenv("NO_PROXY");
  const auto env = curl::ProxyEnv::FromEnvironment();
  EXPECT_EQ(env.http_proxy, "upper.example:1");
  EXPECT_EQ(env.https_proxy, "lower.example:3");
  EXPECT_EQ(env.no_proxy, "a.example");
  // NoProxyList always puts localhost and both loopback addresses ahead of the configured entries.
  EXPECT_EQ(curl::NoProxyList(env), "localhost,127.0.0.1,::1,a.example");
  // These variables are process-wide, so they are cleared to keep other tests from seeing them;
  // using EXPECT rather than ASSERT above lets this cleanup run even when a check fails.
  for (const char* name : {"HTTP_PROXY", "http_proxy", "https_proxy", "no_proxy"}) {
    unsetenv(name);
  }
}

}  // namespace
