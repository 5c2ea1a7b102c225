#pragma once

#include <string>
#include <string_view>

namespace curl {

// The proxy variables as the process found them; an uppercase name wins over its lowercase twin.
struct ProxyEnv {
  std::string http_proxy;
  std::string https_proxy;
  std::string no_proxy;

  static ProxyEnv FromEnvironment();
};

// The proxy URL for one target, or empty to connect directly. Loopback and "localhost" are never
// proxied; NO_PROXY holds comma-separated entries: "*", IP addresses, CIDR ranges, and host
// names with an optional port ("example.com" covers its subdomains too, ".example.com" and
// "*.example.com" only the subdomains). A proxy given without a scheme is an HTTP proxy.
std::string ProxyFor(const ProxyEnv& env, std::string_view scheme, std::string_view host,
                     std::string_view port);

// The list handed to libcurl for redirects: NO_PROXY plus the loopback names.
std::string NoProxyList(const ProxyEnv& env);

}  // namespace curl
