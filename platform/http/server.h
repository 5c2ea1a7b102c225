#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/response_writer.h"

namespace http {

// How a server reads and serves. The defaults are the service's shipped settings, named beside
// each member; the service passes its own values (ssp-main/server_options.h).
struct ServerOptions {
  // Largest request body read; larger gets 413. http_body_limit_bytes.
  std::uint64_t body_limit = 1 << 20;
  // Most bytes the request bodies being read and handled hold together; a body that would pass
  // it gets 503 and its connection is closed; 0: no budget. http_body_budget_bytes.
  std::uint64_t body_budget = std::uint64_t{256} << 20;
  // Bytes of the budget each body byte holds; at least 1. http_body_handling_multiple.
  std::uint64_t body_handling_multiple = 64;
  // Largest request head (request line and header fields), and largest trailer section of a
  // chunked body; larger gets 431. A chunk line longer than this gets 400.
  // http_header_limit_bytes.
  std::uint32_t header_limit = 1 << 20;
  // Open connections beyond this are closed at once; 0: no cap. http_max_connections.
  std::int64_t max_connections = 10000;
  // Time limits, 0 for none: a request's head from its first byte (from the accept for a new
  // connection), its body from the end of the head, the wait for the next request on a
  // keep-alive connection (and for a peer to take its answer). http_header_timeout_ms,
  // http_body_timeout_ms, http_idle_timeout_ms.
  std::chrono::milliseconds header_timeout{10000};
  std::chrono::milliseconds body_timeout{30000};
  std::chrono::milliseconds idle_timeout{60000};
  // How long the thread that wrote an answer waits on the connection for its next request
  // before handing it back to the event loop; 0: at once. http_linger_ms.
  std::chrono::milliseconds linger{2};
  // Most threads reading, writing and running handlers at once. http_threads.
  int threads = 512;
  // After a refusal, how long and how many bytes of what the client still sends are read and
  // dropped before the connection closes, so that the client reads its answer; either 0: closed
  // at once. http_drain_ms, http_drain_bytes.
  std::chrono::milliseconds drain_time{2000};
  std::uint64_t drain_bytes = 16 << 20;
};

// Plain HTTP/1.1 server. Connections are read and written asynchronously by a pool of threads;
// a complete request runs its handler on the thread that read it, and the requests of one
// connection are answered in turn (keep-alive, pipelined requests in order). Handlers may
// block: the pool grows while all its threads are in handlers, up to its cap.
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
  // How many times a connection went back to the event loop to wait for its next bytes (after
  // its linger ran out, or at once without one). WaitForHandBacks blocks until the count passes
  // `seen`: tests wait for that event rather than sleep past a linger.
  std::uint32_t HandBacks() const;
  void WaitForHandBacks(std::uint32_t seen) const;
  // Threads inside handlers (or waiting on a connection themselves) now.
  int BusyThreads() const;
  // Accepts connections until Stop() or a failure of the listener; returns the failure text.
  std::optional<std::string> Serve();
  // Serve() on a thread of its own, for in-process servers (tests, mock bidders).
  void Start();
  // Closes the listener and every open connection, then waits for their handlers to end.
  void Stop();
  // The orderly stop: closes the listener and the idle connections; every other connection ends
  // with the answer to the request it holds, and the work its handlers left for after their
  // answers runs. Waits at most `limit` for that; false when connections were still open then,
  // which are cut (their handlers end on their own). Serve() returns once its threads are done.
  bool Shutdown(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace http
