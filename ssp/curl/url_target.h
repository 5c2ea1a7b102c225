#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace curl {

// Why a request did not go out: its URL does not parse (Build), or it parses but names nothing
// this client can reach (Exchange), as an empty URL or an unsupported scheme does.
enum class Failure { None, Build, Exchange, Read };

struct UrlTarget {
  std::string url;  // normalised, as handed to libcurl
  std::string scheme;
  std::string host;  // IPv6 without brackets
  std::string port;  // the scheme's default when the URL names none
};

struct TargetResult {
  std::optional<UrlTarget> target;
  Failure failure = Failure::None;
  std::string error;
};

// Checks `url` before any connection is made. Only http and https are reachable. `method` names
// the request in error texts ("Post", "Get").
TargetResult ParseTarget(std::string_view method, std::string_view url);

}  // namespace curl
