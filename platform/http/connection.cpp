// A connection's phases, and who holds its socket in each:
//
//   kIdle --first byte--> kHeader --head in--> kBody --body in--> kHandler --answer out--+
//     ^                      (100 Continue written, then kBody again)                    |
//     +------------------------------ keep-alive ----------------------------------------+
//   a refusal, a failure, the end of the stream or no keep-alive: closed.
//
// Run() takes these steps on one thread until one must wait. For bytes, that thread waits itself
// while its linger lasts, the socket taken out of the event loop; after that, and for a peer that
// does not take its answer, the socket is given back to the event loop, whose OnReadable or
// OnWritable runs the next steps on one of its threads. So one thread at a time holds the
// connection; the table may shut its socket down from any thread, which ends the wait.
#include "platform/http/connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <exception>
#include <string_view>
#include <vector>

#include "platform/executor/after_answer.h"
#include "platform/http/error_log.h"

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
  if (error == BodyBudgetFull()) {
    return 503;
  }
  if (error == bhttp::error::header_limit) {
    return 431;
  }
  if (error == bhttp::error::body_limit) {
    return 413;
  }
  return 400;
}

int HeadFramingStatus(const bhttp::request_parser<BudgetedBody>& parser) {
  const auto& header = parser.get();
  std::vector<std::string_view> codings;
  for (auto [at, end] = header.equal_range(bhttp::field::transfer_encoding); at != end; ++at) {
    codings.emplace_back(at->value().data(), at->value().size());
  }
  return FramingStatus(codings, header.count(bhttp::field::content_length) > 0, header.version());
}

bool IsParseFailure(const beast::error_code& error) {
  if (error == BodyBudgetFull()) {
    return true;
  }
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

std::optional<Request> ToRequest(bhttp::request<BudgetedBody>&& message, const std::string& peer) {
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
  out.body = std::move(message.body().text);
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

boost::system::error_code LastSystemError() {
  return boost::system::error_code(errno, boost::system::system_category());
}

// The work handlers left for after their answers, run (counted as busy, since it may block) as
// the thread leaves the connection.
struct LeftWork {
  executor::AfterAnswer work;
  ServerThreads* threads;
  ~LeftWork() {
    if (work.Empty()) {
      return;
    }
    threads->EnterHandler();
    work.Run();
    threads->LeaveHandler();
  }
};

}  // namespace

Connection::Connection(tcp::socket socket, ConnectionContext& context)
    : socket_(std::move(socket)), context_(context) {
  tracked_.fd = socket_.native_handle();
  // A new connection that sends nothing is as slow as one that sends its header slowly.
  tracked_.CutAfter(context_.limits.header_timeout);
  context_.table.Add(tracked_);
}

Connection::~Connection() {
  context_.table.Remove(tracked_);
  if (taken_fd_ >= 0) {
    ::close(taken_fd_);
  }
}

int Connection::Fd() { return taken_fd_ >= 0 ? taken_fd_ : socket_.native_handle(); }

// While a thread serves the connection itself, the event loop is not told of the socket: else
// every request arriving then would wake one of its threads for nothing.
void Connection::TakeFromEventLoop() {
  if (taken_fd_ >= 0) {
    return;
  }
  boost::system::error_code error;
  const int fd = socket_.release(error);
  if (!error) {
    taken_fd_ = fd;
  }
}

bool Connection::GiveToEventLoop() {
  if (taken_fd_ < 0) {
    return true;
  }
  boost::system::error_code error;
  socket_.assign(protocol_, taken_fd_, error);
  if (error) {
    return false;  // the descriptor stays ours, closed with the connection
  }
  taken_fd_ = -1;
  return true;
}

void Connection::Start() {
  boost::system::error_code ignored;
  socket_.non_blocking(true, ignored);
  protocol_ = socket_.local_endpoint(ignored).protocol();
  if (context_.stopping.load()) {
    // Accepted as the server stopped, after it shut the open connections down.
    Close();
    return;
  }
  peer_ = PeerAddress(socket_);
  phase_ = Phase::kHeader;
  ExpectRequest();
  Run();
}

void Connection::ExpectRequest() {
  chunk_framing_.reset();
  parser_.emplace();
  parser_->header_limit(context_.limits.header_limit);
  parser_->body_limit(context_.limits.body_limit);
  parser_->get().body().reservation = BodyReservation(&context_.body_budget);
  if (phase_ != Phase::kHeader) {
    // Bytes of the next request already read: its header time runs from now.
    phase_ = buffer_.size() > 0 ? Phase::kHeader : Phase::kIdle;
    tracked_.idle.store(phase_ == Phase::kIdle);
    tracked_.CutAfter(phase_ == Phase::kHeader ? context_.limits.header_timeout
                                               : context_.limits.idle_timeout);
  }
}

// The work the handlers left for after their answers runs when the thread leaves the connection.
void Connection::Run() {
  LeftWork left_work{{}, context_.threads};
  while (Step()) {
  }
}

bool Connection::Step() {
  if (phase_ == Phase::kHeader && parser_->is_header_done()) {
    return BeginBody();
  }
  if (parser_->is_done()) {
    return Answer();
  }
  if (buffer_.size() == 0) {
    return ReadMore();
  }
  return ParseBuffered();
}

// The head is in: its framing is checked, a body of known length is taken from the budget, and
// a client that asked is told to go on.
bool Connection::BeginBody() {
  phase_ = Phase::kBody;
  tracked_.CutAfter(context_.limits.body_timeout);
  if (const int status = HeadFramingStatus(*parser_)) {
    Refuse(status);
    return false;
  }
  if (parser_->chunked()) {
    chunk_framing_.emplace(context_.limits.header_limit);
    chunk_bytes_followed_ = 0;
  }
  // Taken at the head, so that a client waiting for 100 Continue is told 503 instead.
  const auto length = parser_->content_length();
  if (length && !parser_->get().body().reservation.GrowTo(*length)) {
    Fail(BodyBudgetFull());
    return false;
  }
  const auto& header = parser_->get();
  if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
    bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, header.version()};
    return Write(Serialize(proceed, false), AfterWrite::kReadBody);
  }
  return true;
}

bool Connection::ParseBuffered() {
  if (chunk_framing_ && !FollowChunks()) {
    return false;
  }
  beast::error_code error;
  std::size_t used = parser_->put(buffer_.data(), error);
  buffer_.consume(used);
  chunk_bytes_followed_ -= std::min(used, chunk_bytes_followed_);
  if (error == bhttp::error::need_more || (!error && used == 0)) {
    return ReadMore();
  }
  if (error) {
    Fail(error);
    return false;
  }
  return true;
}

// Follows the chunked body's bytes that came since the last look; false when its framing is
// refused, the connection then answered and closed.
bool Connection::FollowChunks() {
  const auto* bytes = static_cast<const char*>(buffer_.data().data());
  const std::string_view fresh(bytes + chunk_bytes_followed_,
                               buffer_.size() - chunk_bytes_followed_);
  chunk_bytes_followed_ = buffer_.size();
  switch (chunk_framing_->Follow(fresh)) {
    case ChunkedFraming::Verdict::kMore:
      return true;
    case ChunkedFraming::Verdict::kDone:
      chunk_framing_.reset();
      return true;
    case ChunkedFraming::Verdict::kMalformed:
      Refuse(400);
      return false;
    case ChunkedFraming::Verdict::kTrailerTooLarge:
      Refuse(431);
      return false;
  }
  return false;
}

// True when more bytes are in the buffer and this thread goes on. While the linger lasts, this
// thread waits for them itself; else the event loop does, and OnReadable goes on.
bool Connection::ReadMore() {
  if (!WaitHereForBytes()) {
    WaitForBytes();
    return false;
  }
  return Receive();
}

// Waits on the socket itself while the thread that wrote the last answer may still linger,
// counted as busy so that the event loop keeps threads of its own. False when there is no linger
// or it ran out first.
bool Connection::WaitHereForBytes() {
  if (linger_until_ns_ == 0) {
    return false;
  }
  std::int64_t left_ns = linger_until_ns_ - SteadyNowNs();
  if (left_ns <= 0) {
    return false;
  }
  TakeFromEventLoop();
  pollfd wanted{Fd(), POLLIN, 0};
  timespec wait{static_cast<time_t>(left_ns / 1000000000), static_cast<long>(left_ns % 1000000000)};
  context_.threads->EnterHandler();
  int ready = ::ppoll(&wanted, 1, &wait, nullptr);
  context_.threads->LeaveHandler();
  return ready > 0;
}

// A waiting connection holds no buffer beyond the bytes of a request it has begun.
void Connection::WaitForBytes() {
  linger_until_ns_ = 0;
  if (!GiveToEventLoop()) {
    Close();
    return;
  }
  buffer_.shrink_to_fit();
  context_.hand_backs.fetch_add(1);
  context_.hand_backs.notify_all();
  socket_.async_wait(tcp::socket::wait_read,
                     [self = shared_from_this()](const boost::system::error_code& error) {
                       self->OnReadable(error);
                     });
}

void Connection::OnReadable(const boost::system::error_code& error) {
  if (error) {
    Close();
    return;
  }
  if (Receive()) {
    Run();
  }
}

// One non-blocking read: true when bytes came and this thread goes on. With none there after
// all, the event loop waits for them; at the end of the stream or on a failure the connection is
// answered or closed here.
bool Connection::Receive() {
  constexpr std::size_t kFirstStep = 16384;  // most requests in one read
  auto space = buffer_.prepare(std::max(beast::read_size(buffer_, kReadStep), kFirstStep));
  ssize_t got = 0;
  do {
    got = ::recv(Fd(), space.data(), space.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    WaitForBytes();
    return false;
  }
  if (got > 0) {
    buffer_.commit(static_cast<std::size_t>(got));
    tracked_.idle.store(false);
    if (phase_ == Phase::kIdle) {
      phase_ = Phase::kHeader;
      tracked_.CutAfter(context_.limits.header_timeout);
    }
    return true;
  }
  if (got == 0 && parser_->got_some()) {
    beast::error_code end;
    parser_->put_eof(end);
    if (end) {
      Fail(end);
      return false;
    }
    return Answer();
  }
  // The peer closed between requests, the socket was cut at a deadline, or it failed.
  Close();
  return false;
}

// Runs the handler and writes its answer. True when the answer went out in full here and the
// next request's parser is ready.
bool Connection::Answer() {
  phase_ = Phase::kHandler;
  tracked_.NoDeadline();
  bool keep_alive = parser_->get().keep_alive();
  unsigned version = parser_->get().version();
  auto message = parser_->release();
  parser_.reset();
  // The body's memory stays counted until the handler is done with it.
  BodyReservation body_held = std::move(message.body().reservation);
  auto request = ToRequest(std::move(message), peer_);
  if (!request) {
    return Write(PlainFailure(400), AfterWrite::kClose);
  }
  request->body_held = &body_held;
  ResponseWriter writer;
  bool handled = false;
  context_.threads->EnterHandler();
  try {
    context_.handler(writer, *request);
    handled = true;
  } catch (const std::exception& fault) {
    LogError("http: panic serving " + peer_ + ": " + fault.what());
  } catch (...) {
    LogError("http: panic serving " + peer_ + ": unknown fault");
  }
  if (!handled) {
    context_.threads->LeaveHandler();
    Close();
    return false;
  }
  CompletedResponse done = Complete(writer, request->method);
  bhttp::response<bhttp::string_body> response;
  response.version(version);
  response.result(static_cast<unsigned>(done.status));
  for (const auto& [name, value] : done.headers.Entries()) {
    response.insert(name, value);
  }
  // Once the server stops, each connection ends with the answer it is writing.
  keep_alive = keep_alive && !context_.stopping.load();
  response.keep_alive(keep_alive);
  response.body() = std::move(done.body);
  const auto linger = context_.limits.linger;
  linger_until_ns_ = linger.count() > 0 ? SteadyNowNs() + linger.count() * 1000000 : 0;
  bool go_on = Write(Serialize(response, done.send_body),
                     keep_alive ? AfterWrite::kNextRequest : AfterWrite::kClose);
  context_.threads->LeaveHandler();
  return go_on;
}

void Connection::Fail(const boost::system::error_code& error) {
  if (IsParseFailure(error)) {
    Refuse(FailureStatus(error));
    return;
  }
  Close();
}

void Connection::Refuse(int status) { Write(PlainFailure(status), AfterWrite::kClose); }

// Writes `bytes`; true when all of it went out here and this thread goes on. Most answers fit
// the socket's buffer; the rest of one that does not goes out from the event loop, which then
// takes the step `after` itself.
bool Connection::Write(std::string bytes, AfterWrite after) {
  out_ = std::move(bytes);
  sent_ = 0;
  after_ = after;
  boost::system::error_code error;
  if (SendRest(error)) {
    return AfterWritten(error);
  }
  if (!GiveToEventLoop()) {
    Close();
    return false;
  }
  // A peer that does not take its answer is as idle as one that sends nothing.
  linger_until_ns_ = 0;
  tracked_.CutAfter(context_.limits.idle_timeout);
  WaitToWrite();
  return false;
}

void Connection::WaitToWrite() {
  socket_.async_wait(tcp::socket::wait_write,
                     [self = shared_from_this()](const boost::system::error_code& error) {
                       self->OnWritable(error);
                     });
}

void Connection::OnWritable(const boost::system::error_code& wait_error) {
  boost::system::error_code error = wait_error;
  if (!error && !SendRest(error)) {
    WaitToWrite();
    return;
  }
  if (AfterWritten(error)) {
    Run();
  }
}

// Sends what the socket takes of the rest of `out_`: true when it is all out or the send failed
// (`error`), false when the socket is full.
bool Connection::SendRest(boost::system::error_code& error) {
  while (sent_ < out_.size()) {
    const ssize_t put = ::send(Fd(), out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL);
    if (put >= 0) {
      sent_ += static_cast<std::size_t>(put);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return false;
    } else if (errno != EINTR) {
      error = LastSystemError();
      return true;
    }
  }
  return true;
}

// True when the connection goes on reading on this thread.
bool Connection::AfterWritten(const boost::system::error_code& error) {
  out_.clear();
  if (error) {
    Close();
    return false;
  }
  switch (after_) {
    case AfterWrite::kReadBody:
      tracked_.CutAfter(context_.limits.body_timeout);
      return true;
    case AfterWrite::kNextRequest:
      // Idle first, then the look at `stopping`: a stop that began meanwhile either sees this
      // connection idle and shuts it down, or is seen here.
      ExpectRequest();
      if (context_.stopping.load()) {
        Close();
        return false;
      }
      return true;
    case AfterWrite::kClose:
      Close();
      return false;
  }
  return false;
}

void Connection::Close() {
  tracked_.NoDeadline();
  ::shutdown(Fd(), SHUT_WR);
}

}  // namespace http
