#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/response_writer.h"

namespace http {

struct ServerOptions {
  // Largest request body read; larger gets 413. Unset: the http_body_limit_bytes setting.
  std::optional<std::uint64_t> body_limit;
  // Largest request head (request line and header fields); larger gets 431.
  std::uint32_t header_limit = 1 << 20;
};

// Plain HTTP/1.1 server: one thread per connection, the requests of a connection answered in
// turn, keep-alive, no read, write or idle time limits.
class Server {
 public:
  explicit Server(Handler handler, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on "host:port" (an empty host means every interface, port 0 any free
  // port). Returns the failure text, e.g. "listen tcp :8595: bind: address already in use".
  std::optional<std::string> Listen(const std::string& address);
  // The bound port, once listening.
  int Port() const;
  // Accepts connections until Stop() or a failure of the listener; returns the failure text.
  std::optional<std::string> Serve();
  // Serve() on a thread of its own, for in-process servers (tests, mock bidders).
  void Start();
  // Closes the listener and every open connection, then waits for their threads to end.
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Listen and Serve in one call, as the service's main routine uses it; returns only on failure.
std::optional<std::string> ListenAndServe(const std::string& address, Handler handler);

}  // namespace http
