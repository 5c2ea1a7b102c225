// A connection's phases, and who holds its socket in each:
//
//   accepted --> kHeader --head in--> kBody --body in--> kHandler --answer out (keep-alive)--+
//                 ^   ^         (100 Continue written, then kBody again)                   |
//                 |   +------------ the next request's bytes already in (pipelined) -------+
//                 +----- first byte ----- kIdle <--------- no byte of it in yet -----------+
//
//   A refusal (400, 413, 431, 501, 503): answered, the write side shut, then kDrain: what the
//   client still sends is read and dropped, up to a bound of bytes and time, and the connection
//   closed. A failure, the end of the stream or no keep-alive: closed.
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
    ServerThreads::Busy busy(*threads);
    work.Run();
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
  reader_.emplace(context_.limits.body_limit, context_.limits.header_limit,
                  &context_.body_budget);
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
  if (reader_->done()) {
    return Answer();
  }
  if (buffer_.size() == 0) {
    return ReadMore();
  }
  return ParseBuffered();
}

// The head is in and its framing sound: a body of known length is taken from the budget, and a
// client that asked is told to go on.
bool Connection::BeginBody() {
  phase_ = Phase::kBody;
  tracked_.CutAfter(context_.limits.body_timeout);
  auto& parser = reader_->parser();
  // Taken at the head, so that a client waiting for 100 Continue is told 503 instead.
  const auto length = parser.content_length();
  if (length && !parser.get().body().reservation.GrowTo(*length)) {
    Refuse(503);
    return false;
  }
  const auto& header = parser.get();
  if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
    bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, header.version()};
    return Write(Serialize(proceed, false), AfterWrite::kReadBody);
  }
  return true;
}

bool Connection::ParseBuffered() {
  switch (reader_->Read(buffer_)) {
    case RequestReader::Progress::kMore:
      return ReadMore();
    case RequestReader::Progress::kHead:
      return BeginBody();
    case RequestReader::Progress::kDone:
      return true;
    case RequestReader::Progress::kRefused:
      Refuse(reader_->status());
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
  ServerThreads::Busy busy(*context_.threads);
  return ::ppoll(&wanted, 1, &wait, nullptr) > 0;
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
  if (got == 0 && reader_->got_some()) {
    if (reader_->ReadEnd() == RequestReader::Progress::kDone) {
      return Answer();
    }
    Refuse(reader_->status());
    return false;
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
  bool keep_alive = reader_->parser().get().keep_alive();
  unsigned version = reader_->parser().get().version();
  auto message = reader_->parser().release();
  reader_.reset();
  // The body's memory stays counted until the handler is done with it.
  BodyReservation body_held = std::move(message.body().reservation);
  auto request = ToRequest(std::move(message), peer_);
  if (!request) {
    Refuse(400);
    return false;
  }
  request->body_held = &body_held;
  ResponseWriter writer;
  bool handled = false;
  // Left however this ends, a throw while the response is built or written included.
  ServerThreads::Busy busy(*context_.threads);
  try {
    context_.handler(writer, *request);
    handled = true;
  } catch (const std::exception& fault) {
    LogError("http: panic serving " + peer_ + ": " + fault.what());
  } catch (...) {
    LogError("http: panic serving " + peer_ + ": unknown fault");
  }
  if (!handled) {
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
  return Write(Serialize(response, done.send_body),
               keep_alive ? AfterWrite::kNextRequest : AfterWrite::kClose);
}

// A refusal comes while the client may still be sending its request; status 0 closes unanswered.
void Connection::Refuse(int status) {
  if (status == 0) {
    Close();
    return;
  }
  Write(PlainFailure(status), AfterWrite::kDrain);
}

// Closing a socket with unread bytes resets the connection, and the client's stack then drops the
// answer it has not read yet. So after a refusal the write side is shut (the client reads the
// answer, then the end), and what the client still sends is read into a fixed buffer and dropped
// until it stops, or the drain's bytes or time run out (then the close may reset it, as it
// would). Meanwhile the connection holds no request memory and still counts as open.
void Connection::BeginDrain() {
  const ConnectionLimits& limits = context_.limits;
  reader_.reset();
  buffer_ = beast::flat_buffer();
  if (limits.drain_time.count() <= 0 || limits.drain_bytes == 0) {
    Close();
    return;
  }
  phase_ = Phase::kDrain;
  ::shutdown(Fd(), SHUT_WR);
  drain_left_ = limits.drain_bytes;
  linger_until_ns_ = 0;
  tracked_.idle.store(true);
  tracked_.CutAfter(limits.drain_time);
  if (!GiveToEventLoop()) {
    Close();
    return;
  }
  Drain();
}

// Reads and drops what the socket holds, then waits in the event loop for more; at the end of the
// stream, a failure, the deadline's cut or past the byte bound, it closes.
void Connection::Drain() {
  char sink[16384];
  while (drain_left_ > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof sink, drain_left_));
    const ssize_t got = ::recv(Fd(), sink, wanted, 0);
    if (got > 0) {
      drain_left_ -= static_cast<std::uint64_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      socket_.async_wait(tcp::socket::wait_read,
                         [self = shared_from_this()](const boost::system::error_code& error) {
                           if (error) {
                             self->Close();
                           } else {
                             self->Drain();
                           }
                         });
      return;
    } else {
      break;
    }
  }
  Close();
}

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
    case AfterWrite::kDrain:
      BeginDrain();
      return false;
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
