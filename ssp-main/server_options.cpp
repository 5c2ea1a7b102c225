/*
 * Copies the HTTP settings into the server's options one field at a time. Each size is converted
 * to the server's integer type and each millisecond count becomes a duration.
 */
#include "ssp-main/server_options.h"

#include <chrono>
#include <cstdint>

namespace sspmain {

http::ServerOptions ServerOptionsFrom(const settings::Settings& values) {
  using std::chrono::milliseconds;
  http::ServerOptions options;
  // static_cast converts with no range check, so the value passes through as the settings hold it.
  // A negative count would become a very large unsigned number.
  options.body_limit = static_cast<std::uint64_t>(values.http_body_limit_bytes);
  options.body_budget = static_cast<std::uint64_t>(values.http_body_budget_bytes);
  options.body_handling_multiple = static_cast<std::uint64_t>(values.http_body_handling_multiple);
  options.header_limit = static_cast<std::uint32_t>(values.http_header_limit_bytes);
  options.max_connections = values.http_max_connections;
  options.header_timeout = milliseconds(values.http_header_timeout_ms);
  options.body_timeout = milliseconds(values.http_body_timeout_ms);
  options.idle_timeout = milliseconds(values.http_idle_timeout_ms);
  options.linger = milliseconds(values.http_linger_ms);
  options.threads = static_cast<int>(values.http_threads);
  options.drain_time = milliseconds(values.http_drain_ms);
  options.drain_bytes = static_cast<std::uint64_t>(values.http_drain_bytes);
  return options;
}

}  // namespace sspmain
