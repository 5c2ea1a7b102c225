#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A small blocking HTTP/1.1 server for the load bench's stand-ins (mock DSPs, bare endpoint):
// one thread per connection, keep-alive, Content-Length bodies only. It stays out of the way of
// what is measured: one recv per request in the usual case and one send per answer.
namespace loadbench {

struct Request {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to case; empty when absent.
  std::string_view Header(std::string_view name) const;
  std::string_view Path() const;  // target without its query
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string content_encoding;  // empty: none
  std::string body;
};

using Handler = std::function<void(const Request&, Response&)>;

struct ServerStats {
  std::atomic<uint64_t> connections{0};
  std::atomic<uint64_t> requests{0};
  std::atomic<uint64_t> expect_continue{0};  // requests that asked for "100 Continue"
  std::atomic<uint64_t> bad_requests{0};     // unparsable, chunked or oversized
};

class Server {
 public:
  explicit Server(Handler handler);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Binds host:port (port 0: any free port); returns the failure text.
  std::optional<std::string> Listen(const std::string& host, int port);
  int Port() const { return port_; }
  // Accepts on a thread of its own; connection threads are detached and end with their peer.
  void Start();
  const ServerStats& Stats() const { return stats_; }

 private:
  void AcceptLoop();
  void ServeConnection(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  ServerStats stats_;
};

// Blocks SIGINT and SIGTERM in the calling thread (call before any thread starts, so every
// thread inherits the mask) and returns a function that waits for one of them.
std::function<int()> BlockStopSignals();

// "--name value" style argument reading for the bench programs.
class Args {
 public:
  Args(int argc, char** argv) : args_(argv + 1, argv + argc) {}
  std::optional<std::string> Value(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;  // a repeated option
  bool Flag(std::string_view name) const;
  long Number(std::string_view name, long fallback) const;
  // Options not among `known` (flags and valued ones); empty when all are known.
  std::optional<std::string> Unknown(const std::vector<std::string_view>& flags,
                                     const std::vector<std::string_view>& valued) const;

 private:
  std::vector<std::string> args_;
};

}  // namespace loadbench
