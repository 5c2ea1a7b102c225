/*
 * Turns configuration into connection settings. ParseAddress splits an address into host and port,
 * and Options::FromSettings copies the redis settings into an Options, sizing the pool by the
 * machine's CPU count.
 */
#include "ssp/redisClient/options.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "platform/settings/settings.h"

namespace redisClient {

namespace {

int ParsePort(std::string_view text) {
  int port = -1;
  auto res = std::from_chars(text.data(), text.data() + text.size(), port);
  // Rejects partial parses and out-of-range ports: "63a" stops before the end, so it gives -1, as
  // do "0", "70000" and an empty string.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || port <= 0 || port > 65535) {
    return -1;
  }
  return port;
}

}  // namespace

Endpoint ParseAddress(const std::string& address) {
  Endpoint out;
  // A bracketed IPv6 host: "[::1]:6380" gives host "::1" and port 6380, "[::1]" alone keeps 6379,
  // and "[::1]x" gives -1. Without a closing bracket the whole text becomes the host and the port
  // is -1.
  if (!address.empty() && address.front() == '[') {
    const size_t close = address.find(']');
    if (close == std::string::npos) {
      out.host = address;
      out.port = -1;
      return out;
    }
    out.host = address.substr(1, close - 1);
    if (close + 1 < address.size()) {
      out.port =
          address[close + 1] == ':' ? ParsePort(std::string_view(address).substr(close + 2)) : -1;
    }
    return out;
  }
  // The last colon splits the text: "cache:6380" gives host "cache" and port 6380, while "cache"
  // with no colon keeps the default 6379.
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    out.host = address;
    return out;
  }
  out.host = address.substr(0, colon);
  out.port = ParsePort(std::string_view(address).substr(colon + 1));
  return out;
}

Options Options::FromSettings() {
  const settings::Settings& s = settings::Get();
  // hardware_concurrency may report 0 when the count is unknown; taking the max with 1 counts at
  // least one CPU.
  const int64_t cpus = std::max(1u, std::thread::hardware_concurrency());
  Options o;
  o.address = s.redis_address;
  o.password = s.redis_password;
  o.db = s.redis_db;
  o.max_conn_age = std::chrono::nanoseconds(s.redis_max_conn_age_ns);
  // A per-CPU setting of zero or less counts as 1: 4 per CPU on 8 CPUs gives 32 connections in
  // total. idle_timeout is not read from settings and keeps its default.
  o.pool_size = std::max<int64_t>(1, s.redis_pool_size_per_cpu) * cpus;
  o.pool_wait = std::chrono::milliseconds(s.redis_pool_wait_ms);
  o.dial_timeout = std::chrono::milliseconds(s.redis_dial_timeout_ms);
  o.rw_timeout = std::chrono::milliseconds(s.redis_rw_timeout_ms);
  return o;
}

}  // namespace redisClient
