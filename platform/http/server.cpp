// With connection.cpp, the only translation units that include Beast and Asio: they are slow to
// compile.
#include <utility>

#include "platform/http/server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <thread>

#include "platform/http/connection.h"
#include "platform/http/error_log.h"
#include "platform/text/ascii.h"

namespace http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

// Threads started with the server; more come as handlers keep them busy.
constexpr int kInitialThreads = 4;

// Lower-cases only the first letter of the message, so "Address already in use" becomes "address
// already in use", which follows a colon in the texts below.
std::string GoStyleReason(const boost::system::error_code& error) {
  std::string text = error.message();
  if (!text.empty()) {
    text[0] = ascii::ToLower(text[0]);
  }
  return text;
}

// Splits "host:port"; "[::1]:80" keeps its brackets off the host.
std::optional<std::pair<std::string, std::string>> SplitHostPort(const std::string& address) {
  // Splits at the last colon, so "[::1]:80" yields "[::1]" before the brackets are removed. ":80"
  // yields an empty host, which Listen binds to every interface.
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return std::make_pair(host, address.substr(colon + 1));
}

// Failures of one accept that leave the listener sound.
bool IsRetriedAcceptFailure(int code) {
  // These failures are retried at once with a new accept, without any backoff.
  return code == ECONNABORTED || code == EINTR || code == EPROTO || code == EAGAIN;
}
bool IsOutOfFiles(int code) { return code == EMFILE || code == ENFILE; }
bool IsOutOfMemory(int code) { return code == ENOBUFS || code == ENOMEM; }

// A line at most once a second; the lines held back in between are counted on the next one.
class ThrottledLine {
 public:
  void Println(const std::string& line) {
    auto now = std::chrono::steady_clock::now();
    // Within a second of the last printed line, a line is only counted. The first line always
    // prints because printed_ starts false.
    if (printed_ && now - last_ < std::chrono::seconds(1)) {
      ++held_;
      return;
    }
    printed_ = true;
    last_ = now;
    std::string text = line;
    if (held_ > 0) {
      // For example, three lines held since the last print come out as "<line> (3 more since the
      // last line)".
      text += " (" + std::to_string(held_) + " more since the last line)";
    }
    held_ = 0;
    LogError(text);
  }

 private:
  bool printed_ = false;
  std::chrono::steady_clock::time_point last_{};
  std::uint64_t held_ = 0;
};

}  // namespace

struct Server::State {
  // Declared first: the connections still queued in `io` leave the table as `io` goes.
  ConnectionContext context;
  ServerThreads threads;
  // 0 means no cap; OnAccept checks it.
  std::int64_t max_connections = 0;
  // 0 leaves the sweep off; the constructor derives it from the shortest time limit.
  milliseconds sweep_interval{0};
  std::string address;
  std::atomic<bool> serving{false};
  std::atomic<bool> stopped{false};
  // Set only by OnAcceptFailure for a failure that ends serving; Serve returns it.
  std::optional<std::string> failure;
  // Kept open so that, out of descriptors, one can be freed to accept and close a connection.
  int spare_fd = -1;
  ThrottledLine refused_line;
  ThrottledLine accept_line;
  // Delay before the next AcceptLater. It doubles up to one second and returns to 5 ms after a
  // successful accept.
  milliseconds accept_backoff{5};
  std::thread serve_thread;

  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer sweep_timer{io};
  asio::steady_timer accept_timer{io};

  // Each pool thread runs Loop. The spare descriptor is -1 if opening it fails, and
  // CloseOneWaiting and OnAcceptFailure check for that.
  State(Handler handler, int max_threads)
      : threads([this] { Loop(); }, max_threads),
        spare_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    context.handler = std::move(handler);
    context.threads = &threads;
  }
  ~State() {
    if (spare_fd >= 0) {
      ::close(spare_fd);
    }
  }

  void Loop();
  void StopAccepting();
  void Accept();
  void OnAccept(const boost::system::error_code& error, tcp::socket socket);
  void OnAcceptFailure(const boost::system::error_code& error);
  void CloseOneWaiting();
  void AcceptLater();
  void Sweep();
};

void Server::State::Loop() {
  while (true) {
    try {
      // run returns once io stops or has no work left. An exception thrown on this thread leaves
      // run, and the loop enters it again so the thread keeps serving.
      io.run();
      return;
    } catch (const std::exception& fault) {
      // Raised by one connection's step (out of memory, most likely): that connection is gone,
      // the others go on.
      LogError(std::string("http: fault serving a connection: ") + fault.what());
    } catch (...) {
      LogError("http: fault serving a connection: unknown fault");
    }
  }
}

void Server::State::Accept() {
  try {
    // One accept is pending at a time. Each path through OnAccept and OnAcceptFailure queues
    // another accept, arms AcceptLater, stops io, or returns because the server is stopping.
    acceptor.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      OnAccept(error, std::move(socket));
    });
  } catch (const std::exception& fault) {
    accept_line.Println(std::string("http: cannot wait for connections: ") + fault.what());
    AcceptLater();
  }
}

void Server::State::OnAccept(const boost::system::error_code& error, tcp::socket socket) {
  // Once stopping is set, no accept is queued and the new socket is closed when it goes out of
  // scope.
  if (context.stopping.load()) {
    return;
  }
  if (error) {
    OnAcceptFailure(error);
    return;
  }
  accept_backoff = milliseconds(5);
  // Over the cap, the socket is closed unanswered as it leaves scope, and accepting goes on.
  if (max_connections > 0 && context.table.Size() >= static_cast<std::size_t>(max_connections)) {
    refused_line.Println("http: " + std::to_string(max_connections) +
                         " connections open, the most allowed: new connection closed");
    Accept();
    return;
  }
  std::shared_ptr<Connection> connection;
  try {
    connection = std::make_shared<Connection>(std::move(socket), context);
  } catch (const std::exception& fault) {
    accept_line.Println(std::string("http: cannot serve a new connection: ") + fault.what());
  }
  // The next accept is queued before Start. If constructing the Connection threw, only the socket
  // is lost.
  Accept();
  if (connection) {
    connection->Start();
  }
}

void Server::State::OnAcceptFailure(const boost::system::error_code& error) {
  int code = error.value();
  // These failures belong to one attempt, so the next accept is tried at once.
  if (IsRetriedAcceptFailure(code)) {
    Accept();
    return;
  }
  std::string text = "http: accept tcp " + address + ": " + GoStyleReason(error);
  if (IsOutOfFiles(code)) {
    CloseOneWaiting();
    accept_line.Println(text + ": new connection closed");
    // With the spare descriptor back, accept again at once. Without it, wait with backoff so the
    // loop does not spin on a full descriptor table.
    if (spare_fd >= 0) {
      Accept();
    } else {
      AcceptLater();
    }
    return;
  }
  if (IsOutOfMemory(code)) {
    accept_line.Println(text);
    AcceptLater();
    return;
  }
  // Any other failure ends serving: io stops, every thread leaves Loop, and Serve returns this
  // text.
  failure = "accept tcp " + address + ": " + GoStyleReason(error);
  io.stop();
}

// Frees the spare descriptor for as long as it takes to accept the oldest waiting connection
// and close it, so that a full descriptor table does not leave clients hanging unanswered.
void Server::State::CloseOneWaiting() {
  if (spare_fd < 0) {
    return;
  }
  ::close(spare_fd);
  // The connection taken here is closed at once without an answer, which removes one waiting
  // client from the queue.
  int fd = ::accept(acceptor.native_handle(), nullptr, nullptr);
  if (fd >= 0) {
    ::close(fd);
  }
  // Reopened so the next out-of-files failure can repeat this. If descriptors are still exhausted
  // it stays -1, and AcceptLater tries again.
  spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void Server::State::AcceptLater() {
  accept_timer.expires_after(accept_backoff);
  // The wait just set uses the old value. Successive waits run 5, 10, 20 and so on, up to 1000 ms.
  accept_backoff = std::min(accept_backoff * 2, milliseconds(1000));
  accept_timer.async_wait([this](const boost::system::error_code& error) {
    // A cancelled timer or a stopping server queues no accept.
    if (!error && !context.stopping.load()) {
      if (spare_fd < 0) {
        spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      }
      Accept();
    }
  });
}

void Server::State::Sweep() {
  sweep_timer.expires_after(sweep_interval);
  sweep_timer.async_wait([this](const boost::system::error_code& error) {
    if (error || context.stopping.load()) {
      return;
    }
    // Cuts the connections past their deadlines, then re-arms the sweep until the server is
    // stopping.
    context.table.CutExpired(SteadyNowNs());
    Sweep();
  });
}

Server::Server(Handler handler, ServerOptions options) {
  state_ = std::make_shared<State>(std::move(handler), options.threads);
  ConnectionLimits& limits = state_->context.limits;
  limits.body_limit = options.body_limit;
  limits.header_limit = options.header_limit;
  state_->context.body_budget.SetLimit(options.body_budget);
  // Per ServerOptions, a budget of 0 means no budget, and the multiple is the number of budget
  // bytes each body byte holds.
  state_->context.body_budget.SetMultiple(options.body_handling_multiple);
  limits.header_timeout = options.header_timeout;
  limits.body_timeout = options.body_timeout;
  limits.idle_timeout = options.idle_timeout;
  limits.linger = options.linger;
  limits.drain_time = options.drain_time;
  limits.drain_bytes = options.drain_bytes;
  state_->max_connections = options.max_connections;
  // Deadlines are checked a few times within the shortest limit, at most once a second.
  milliseconds shortest{0};
  for (milliseconds limit :
       {limits.header_timeout, limits.body_timeout, limits.idle_timeout, limits.drain_time}) {
    // Zero limits are skipped. With header 10000, body 30000, idle 60000 and drain 2000, shortest
    // becomes 2000 ms.
    if (limit.count() > 0 && (shortest.count() == 0 || limit < shortest)) {
      shortest = limit;
    }
  }
  if (shortest.count() > 0) {
    // 2000 / 4 gives 500 ms, while a 12 ms limit gives 3 ms, which is raised to 5. If every limit
    // is 0, the sweep stays off.
    state_->sweep_interval = std::clamp(shortest / 4, milliseconds(5), milliseconds(1000));
  }
}

Server::~Server() { Stop(); }

std::optional<std::string> Server::Listen(const std::string& address) {
  state_->address = address;
  auto fail = [&](const std::string& step, const boost::system::error_code& error) {
    return "listen tcp " + address + ": " + step + GoStyleReason(error);
  };
  auto parts = SplitHostPort(address);
  if (!parts) {
    // An address with no colon at all gets the missing-port text.
    return "listen tcp " + address + ": address " + address + ": missing port in address";
  }
  boost::system::error_code error;
  tcp::resolver resolver(state_->io);
  auto flags = tcp::resolver::passive | tcp::resolver::numeric_service;
  // An empty host resolves the IPv6 any-address. numeric_service requires the port to be digits.
  auto results = parts->first.empty()
                     ? resolver.resolve(tcp::v6(), "::", parts->second, flags, error)
                     : resolver.resolve(parts->first, parts->second, flags, error);
  if (error || results.empty()) {
    return fail("lookup: ", error);
  }
  // Only the first resolved endpoint is tried.
  tcp::endpoint endpoint = results.begin()->endpoint();
  tcp::acceptor& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  // Falls back to IPv4 only for the empty host; a named host that cannot open fails.
  if (error && parts->first.empty()) {
    // No IPv6 on this machine: every IPv4 interface then.
    endpoint = tcp::endpoint(tcp::v4(), endpoint.port());
    error.clear();
    acceptor.open(endpoint.protocol(), error);
  }
  if (error) {
    return fail("socket: ", error);
  }
  if (endpoint.protocol() == tcp::v6() && parts->first.empty()) {
    // With v6_only off, the "::" socket also accepts IPv4 connections.
    acceptor.set_option(asio::ip::v6_only(false), error);
  }
  // SO_REUSEADDR lets the server bind a port whose earlier connections are still in TIME_WAIT.
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  acceptor.bind(endpoint, error);
  if (error) {
    acceptor.close();
    return fail("bind: ", error);
  }
  // Asks for the largest backlog the system allows.
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    acceptor.close();
    return fail("listen: ", error);
  }
  return std::nullopt;
}

int Server::Port() const {
  boost::system::error_code error;
  auto endpoint = state_->acceptor.local_endpoint(error);
  // Returns 0 before Listen succeeds or when the local endpoint cannot be read.
  return error ? 0 : endpoint.port();
}

std::uint32_t Server::HandBacks() const { return state_->context.hand_backs.load(); }

int Server::BusyThreads() const { return state_->threads.busy(); }

void Server::WaitForHandBacks(std::uint32_t seen) const {
  const std::atomic<std::uint32_t>& count = state_->context.hand_backs;
  // Keeps waiting while the count is at or below seen, so spurious wakes do not return early. It
  // returns once the count exceeds seen.
  for (std::uint32_t now = count.load(); now <= seen; now = count.load()) {
    count.wait(now);
  }
}

std::optional<std::string> Server::Serve() {
  // The copied pointer keeps State alive for the whole call.
  std::shared_ptr<State> state = state_;
  if (state->context.stopping.load()) {
    return std::nullopt;
  }
  state->serving.store(true);
  state->Accept();
  if (state->sweep_interval.count() > 0) {
    state->Sweep();
  }
  // Blocks here. This thread runs Loop as one of up to kInitialThreads, until io stops and every
  // pool thread has been joined.
  state->threads.Run(kInitialThreads);
  state->serving.store(false);
  state->context.table.Notify();
  return state->failure;
}

void Server::Start() {
  // The text returned by Serve is not kept by this thread.
  state_->serve_thread = std::thread([this] { Serve(); });
}

void Server::State::StopAccepting() {
  context.stopping.store(true);
  // Only the listening socket is shut down here; Stop closes the acceptor later.
  if (acceptor.is_open()) {
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
  }
}

void Server::Stop() {
  State& state = *state_;
  // exchange makes a second Stop, such as the destructor's after an explicit Stop, return at once.
  if (state.stopped.exchange(true)) {
    return;
  }
  state.StopAccepting();
  state.context.table.ShutdownAll();
  // Waits for the table to empty before io stops, so that the connections' handlers end first.
  state.context.table.WaitEmpty(state.serving);
  state.io.stop();
  if (state.serve_thread.joinable()) {
    state.serve_thread.join();
  }
  boost::system::error_code ignored;
  state.acceptor.close(ignored);
}

bool Server::Shutdown(std::chrono::milliseconds limit) {
  State& state = *state_;
  // `stopping` is set before the idle connections are looked at: a connection turning idle
  // meanwhile sees it (Connection::AfterWritten).
  state.StopAccepting();
  state.context.table.ShutdownIdle();
  // False when connections remain after limit; those connections are then cut with ShutdownAll.
  const bool ended = state.context.table.WaitEmpty(state.serving, limit);
  if (!ended) {
    state.context.table.ShutdownAll();
  }
  // Stopping io makes every Loop return, so Serve returns. stopped stays false, so a later Stop
  // still runs in full.
  state.io.stop();
  return ended;
}

}  // namespace http
