// The one translation unit that includes Beast and Asio: they are slow to compile.
#include <utility>

#include "platform/http/server.h"

#include <sys/socket.h>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

std::string GoStyleReason(const boost::system::error_code& error) {
  std::string text = error.message();
  if (!text.empty()) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

// Splits "host:port"; "[::1]:80" keeps its brackets off the host.
std::optional<std::pair<std::string, std::string>> SplitHostPort(const std::string& address) {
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

void WritePlainFailure(tcp::socket& socket, int status) {
  std::string text = std::to_string(status) + " " + std::string(StatusText(status));
  std::string raw = "HTTP/1.1 " + text +
                    "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" +
                    text;
  boost::system::error_code ignored;
  asio::write(socket, asio::buffer(raw), ignored);
}

int FailureStatus(const beast::error_code& error) {
  if (error == bhttp::error::header_limit) {
    return 431;
  }
  if (error == bhttp::error::body_limit) {
    return 413;
  }
  return 400;
}

bool IsParseFailure(const beast::error_code& error) {
  return error.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         error != bhttp::error::end_of_stream && error != bhttp::error::partial_message;
}

bool IsTransientAcceptFailure(const boost::system::error_code& error) {
  int code = error.value();
  return code == EMFILE || code == ENFILE || code == ENOBUFS || code == ENOMEM ||
         code == ECONNABORTED || code == EINTR || code == EPROTO;
}

std::string PeerAddress(const tcp::socket& socket) {
  boost::system::error_code error;
  tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) {
    return "";
  }
  std::string ip = peer.address().to_string();
  if (peer.address().is_v6()) {
    ip = "[" + ip + "]";
  }
  return ip + ":" + std::to_string(peer.port());
}

std::optional<Request> ToRequest(bhttp::request<bhttp::string_body>&& message,
                                 const std::string& peer) {
  auto target = ParseTarget(std::string_view(message.target().data(), message.target().size()));
  if (!target) {
    return std::nullopt;
  }
  Request out;
  out.method = std::string(message.method_string());
  out.target = std::string(message.target());
  out.path = std::move(target->path);
  out.raw_path = std::move(target->raw_path);
  out.raw_query = std::move(target->raw_query);
  out.query = ParseQuery(out.raw_query);
  for (const auto& field : message) {
    out.headers.Add(std::string(field.name_string()), std::string(field.value()));
  }
  out.host = out.headers.Get("Host");
  out.version = static_cast<int>(message.version());
  out.body = std::move(message.body());
  out.remote_address = peer;
  return out;
}

}  // namespace

struct Server::State {
  Handler handler;
  ServerOptions options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::string address;
  std::atomic<bool> stopping{false};
  std::thread serve_thread;

  std::mutex mutex;
  std::condition_variable idle;
  std::map<std::uint64_t, int> open_sockets;
  std::uint64_t next_id = 0;

  void ServeConnection(tcp::socket socket);
  bool ServeOne(tcp::socket& socket, beast::flat_buffer& buffer, const std::string& peer);
};

bool Server::State::ServeOne(tcp::socket& socket, beast::flat_buffer& buffer,
                             const std::string& peer) {
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(options.header_limit);
  parser.body_limit(options.body_limit.value_or(0));
  beast::error_code error;
  bhttp::read_header(socket, buffer, parser, error);
  if (!error && beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
    bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, parser.get().version()};
    bhttp::write(socket, proceed, error);
  }
  if (!error && !parser.is_done()) {
    bhttp::read(socket, buffer, parser, error);
  }
  if (error) {
    if (IsParseFailure(error)) {
      WritePlainFailure(socket, FailureStatus(error));
    }
    return false;
  }
  bool keep_alive = parser.get().keep_alive();
  unsigned version = parser.get().version();
  auto request = ToRequest(parser.release(), peer);
  if (!request) {
    WritePlainFailure(socket, 400);
    return false;
  }
  ResponseWriter writer;
  try {
    handler(writer, *request);
  } catch (const std::exception& fault) {
    logger::Stderr.Println("http: panic serving " + peer + ": " + fault.what());
    return false;
  } catch (...) {
    logger::Stderr.Println("http: panic serving " + peer + ": unknown fault");
    return false;
  }
  CompletedResponse done = Complete(writer, request->method);
  bhttp::response<bhttp::string_body> response;
  response.version(version);
  response.result(static_cast<unsigned>(done.status));
  for (const auto& [name, value] : done.headers.Entries()) {
    response.insert(name, value);
  }
  response.keep_alive(keep_alive);
  response.body() = std::move(done.body);
  bhttp::serializer<false, bhttp::string_body> serializer(response);
  if (done.send_body) {
    bhttp::write(socket, serializer, error);
  } else {
    bhttp::write_header(socket, serializer, error);
  }
  return !error && keep_alive;
}

void Server::State::ServeConnection(tcp::socket socket) {
  std::string peer = PeerAddress(socket);
  beast::flat_buffer buffer;
  while (!stopping.load() && ServeOne(socket, buffer, peer)) {
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

Server::Server(Handler handler, ServerOptions options) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  state_->options = options;
  if (!state_->options.body_limit) {
    state_->options.body_limit = static_cast<std::uint64_t>(settings::Get().http_body_limit_bytes);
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
    return "listen tcp " + address + ": address " + address + ": missing port in address";
  }
  boost::system::error_code error;
  tcp::resolver resolver(state_->io);
  auto flags = tcp::resolver::passive | tcp::resolver::numeric_service;
  auto results = parts->first.empty()
                     ? resolver.resolve(tcp::v6(), "::", parts->second, flags, error)
                     : resolver.resolve(parts->first, parts->second, flags, error);
  if (error || results.empty()) {
    return fail("lookup: ", error);
  }
  tcp::endpoint endpoint = results.begin()->endpoint();
  tcp::acceptor& acceptor = state_->acceptor;
  acceptor.open(endpoint.protocol(), error);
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
    acceptor.set_option(asio::ip::v6_only(false), error);
  }
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  acceptor.bind(endpoint, error);
  if (error) {
    acceptor.close();
    return fail("bind: ", error);
  }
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
  return error ? 0 : endpoint.port();
}

std::optional<std::string> Server::Serve() {
  std::shared_ptr<State> state = state_;
  auto backoff = std::chrono::milliseconds(5);
  while (!state->stopping.load()) {
    tcp::socket socket(state->io);
    boost::system::error_code error;
    state->acceptor.accept(socket, error);
    if (state->stopping.load()) {
      break;
    }
    if (error) {
      if (!IsTransientAcceptFailure(error)) {
        return "accept tcp " + state->address + ": " + GoStyleReason(error);
      }
      std::this_thread::sleep_for(backoff);
      backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
      continue;
    }
    backoff = std::chrono::milliseconds(5);
    std::uint64_t id = 0;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      id = state->next_id++;
      state->open_sockets[id] = socket.native_handle();
    }
    std::thread([state, id, socket = std::move(socket)]() mutable {
      state->ServeConnection(std::move(socket));
      std::lock_guard<std::mutex> lock(state->mutex);
      state->open_sockets.erase(id);
      state->idle.notify_all();
    }).detach();
  }
  return std::nullopt;
}

void Server::Start() {
  state_->serve_thread = std::thread([this] { Serve(); });
}

void Server::Stop() {
  if (state_->stopping.exchange(true)) {
    return;
  }
  if (state_->acceptor.is_open()) {
    ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
  }
  if (state_->serve_thread.joinable()) {
    state_->serve_thread.join();
  }
  std::unique_lock<std::mutex> lock(state_->mutex);
  for (const auto& [id, fd] : state_->open_sockets) {
    ::shutdown(fd, SHUT_RDWR);
  }
  state_->idle.wait(lock, [&] { return state_->open_sockets.empty(); });
  lock.unlock();
  boost::system::error_code ignored;
  state_->acceptor.close(ignored);
}

std::optional<std::string> ListenAndServe(const std::string& address, Handler handler) {
  Server server(std::move(handler));
  if (auto failure = server.Listen(address)) {
    return failure;
  }
  return server.Serve();
}

}  // namespace http
