#include "platform/http/connection.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <exception>

#include "ssp/logger/logger.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Beast reads in steps of at most this much, growing the buffer only as a request needs.
constexpr std::size_t kReadStep = 65536;

std::string PlainFailure(int status) {
  std::string text = std::to_string(status) + " " + std::string(StatusText(status));
  return "HTTP/1.1 " + text +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n" + text;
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

// The bytes Beast's serializer puts on the wire for `message`, its header alone when `with_body`
// is false.
template <class Body>
std::string Serialize(bhttp::response<Body>& message, bool with_body) {
  bhttp::serializer<false, Body> serializer(message);
  serializer.split(!with_body);
  std::string out;
  beast::error_code error;
  auto done = [&] { return with_body ? serializer.is_done() : serializer.is_header_done(); };
  while (!error && !done()) {
    serializer.next(error, [&](beast::error_code& step_error, const auto& buffers) {
      step_error = {};
      std::size_t size = beast::buffer_bytes(buffers);
      std::size_t at = out.size();
      out.resize(at + size);
      asio::buffer_copy(asio::buffer(out.data() + at, size), buffers);
      serializer.consume(size);
    });
  }
  return out;
}

}  // namespace

Connection::Connection(tcp::socket socket, ConnectionContext& context)
    : socket_(std::move(socket)), context_(context) {
  tracked_.fd = socket_.native_handle();
  // A new connection that sends nothing is as slow as one that sends its header slowly.
  tracked_.CutAfter(context_.limits.header_timeout);
  context_.table.Add(tracked_);
}

Connection::~Connection() { context_.table.Remove(tracked_); }

void Connection::Start() {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
  if (context_.stopping.load()) {
    // Accepted as the server stopped, after it shut the open connections down.
    Finish();
    return;
  }
  peer_ = PeerAddress(socket_);
  phase_ = Phase::kHeader;
  NextRequest();
}

void Connection::NextRequest() {
  parser_.emplace();
  parser_->header_limit(context_.limits.header_limit);
  parser_->body_limit(context_.limits.body_limit);
  if (phase_ != Phase::kHeader) {
    // Bytes of the next request already read: its header time runs from now.
    phase_ = buffer_.size() > 0 ? Phase::kHeader : Phase::kIdle;
    tracked_.CutAfter(phase_ == Phase::kHeader ? context_.limits.header_timeout
                                               : context_.limits.idle_timeout);
  }
  Parse();
}

void Connection::Parse() {
  while (true) {
    if (phase_ == Phase::kHeader && parser_->is_header_done()) {
      phase_ = Phase::kBody;
      tracked_.CutAfter(context_.limits.body_timeout);
      const auto& header = parser_->get();
      if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, header.version()};
        Send(Serialize(proceed, false), AfterSend::kParse);
        return;
      }
    }
    if (parser_->is_done()) {
      Dispatch();
      return;
    }
    if (buffer_.size() == 0) {
      ReadMore();
      return;
    }
    beast::error_code error;
    std::size_t used = parser_->put(buffer_.data(), error);
    buffer_.consume(used);
    if (error == bhttp::error::need_more || (!error && used == 0)) {
      ReadMore();
      return;
    }
    if (error) {
      Fail(error);
      return;
    }
  }
}

void Connection::ReadMore() {
  auto space = buffer_.prepare(beast::read_size(buffer_, kReadStep));
  socket_.async_read_some(space, [self = shared_from_this()](
                                     const boost::system::error_code& error, std::size_t bytes) {
    self->OnRead(error, bytes);
  });
}

void Connection::OnRead(const boost::system::error_code& error, std::size_t bytes) {
  if (!error) {
    buffer_.commit(bytes);
    if (phase_ == Phase::kIdle) {
      phase_ = Phase::kHeader;
      tracked_.CutAfter(context_.limits.header_timeout);
    }
    Parse();
    return;
  }
  if (error == asio::error::eof && parser_->got_some()) {
    beast::error_code end;
    parser_->put_eof(end);
    if (end) {
      Fail(end);
    } else {
      Dispatch();
    }
    return;
  }
  // The peer closed between requests, the socket was cut at a deadline, or it failed.
  Finish();
}

void Connection::Dispatch() {
  phase_ = Phase::kHandler;
  tracked_.NoDeadline();
  bool keep_alive = parser_->get().keep_alive();
  unsigned version = parser_->get().version();
  auto request = ToRequest(parser_->release(), peer_);
  parser_.reset();
  if (!request) {
    Send(PlainFailure(400), AfterSend::kClose);
    return;
  }
  ResponseWriter writer;
  bool handled = false;
  context_.threads->EnterHandler();
  try {
    context_.handler(writer, *request);
    handled = true;
  } catch (const std::exception& fault) {
    logger::Stderr.Println("http: panic serving " + peer_ + ": " + fault.what());
  } catch (...) {
    logger::Stderr.Println("http: panic serving " + peer_ + ": unknown fault");
  }
  context_.threads->LeaveHandler();
  if (!handled) {
    Finish();
    return;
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
  Send(Serialize(response, done.send_body),
       keep_alive ? AfterSend::kNextRequest : AfterSend::kClose);
}

void Connection::Fail(const boost::system::error_code& error) {
  if (IsParseFailure(error)) {
    Send(PlainFailure(FailureStatus(error)), AfterSend::kClose);
    return;
  }
  Finish();
}

void Connection::Send(std::string bytes, AfterSend after) {
  out_ = std::move(bytes);
  sent_ = 0;
  after_ = after;
  // Most answers fit the socket's buffer: written here, with no trip through the event loop.
  boost::system::error_code error;
  while (sent_ < out_.size() && !error) {
    sent_ += socket_.write_some(asio::buffer(out_.data() + sent_, out_.size() - sent_), error);
  }
  if (error != asio::error::would_block && error != asio::error::try_again) {
    OnSent(error);
    return;
  }
  // A peer that does not take its answer is as idle as one that sends nothing.
  tracked_.CutAfter(context_.limits.idle_timeout);
  asio::async_write(socket_, asio::buffer(out_.data() + sent_, out_.size() - sent_),
                    [self = shared_from_this()](const boost::system::error_code& failure,
                                                std::size_t) { self->OnSent(failure); });
}

void Connection::OnSent(const boost::system::error_code& error) {
  out_.clear();
  if (error) {
    Finish();
    return;
  }
  switch (after_) {
    case AfterSend::kParse:
      if (phase_ == Phase::kBody) {
        tracked_.CutAfter(context_.limits.body_timeout);
      }
      Parse();
      return;
    case AfterSend::kNextRequest:
      if (context_.stopping.load()) {
        Finish();
        return;
      }
      NextRequest();
      return;
    case AfterSend::kClose:
      Finish();
      return;
  }
}

void Connection::Finish() {
  tracked_.NoDeadline();
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace http
