#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace redisClient {

// How the pooled client reaches the server. The defaults are the shipped ones; FromSettings
// reads the values that are settings.
struct Options {
  std::string address = "localhost:6379";  // host:port, [v6-host]:port, or host alone
  std::string password;                    // empty: no AUTH is sent
  int64_t db = 0;                          // 0: no SELECT is sent
  // A connection older than this is closed rather than reused; zero or less (shipped) keeps
  // connections. Dialling per command runs out of local ports against a remote server.
  std::chrono::nanoseconds max_conn_age{0};
  int64_t pool_size = 10;  // connections open at once, in total
  std::chrono::milliseconds pool_wait{4000};
  std::chrono::milliseconds dial_timeout{5000};
  std::chrono::milliseconds rw_timeout{3000};
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(5)};

  static Options FromSettings();
};

struct Endpoint {
  std::string host;
  int port = 6379;
};

// Splits an address into host and port; a missing port means 6379, a malformed one -1.
Endpoint ParseAddress(const std::string& address);

}  // namespace redisClient
