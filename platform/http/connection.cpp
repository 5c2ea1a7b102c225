// A connection's states (Connection::State) and the steps between them; Step() takes the step
// its state calls for:
//
//                        +--head in, "Expect: 100-continue"--> kWriteContinue --written----+
//                        |                                                                 v
//   accepted --> kHead --+--head in----------------------------------------------------> kBody
//                 ^ ^                                                                      |
//                 | |                                          body in (at once when none) |
//                 | |                                                                      v
//                 | +--written, the next request's bytes in--- kWriteAnswer <---------- kHandle
//                 |                                                  |        answer built,
//                 +--first byte-- kIdle <--written, none in yet------+        keep-alive
//
//   kHandle --answer built, no keep-alive or the server stopping--> kWriteLast --written--> kClosed
//   kHead, kBody --refused (400, 413, 431, 501, 503)--> kWriteRefusal --written--> kDrain
//   kDrain --the client stopped sending, or the drain's bytes or time ran out--> kClosed
//   any state --the end of the stream, a failure, a handler that threw--> kClosed
//
// A refusal is answered, the write side shut (the client reads the answer, then the end), and
// what the client still sends read and dropped before the close: closing a socket with unread
// bytes resets the connection, and the client's stack then drops the answer it has not read.
// An answer (a handler's refusal included) to a request whose body was read whole keeps the
// connection as the request asked.
//
// Run() takes the steps on one thread until one must wait. For bytes, that thread waits itself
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

// Reads are of at most this much, the buffer growing only as a request needs.
constexpr std::size_t kReadStep = 65536;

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

// What goes on the wire for the answer in `w` to a request of `method` and `version`: every
// answer, refusals included, is written this way.
std::string AnswerBytes(ResponseWriter& w, std::string_view method, unsigned version,
                        bool keep_alive) {
  CompletedResponse done = Complete(w, method);
  bhttp::response<bhttp::string_body> response;
  response.version(version);
  response.result(static_cast<unsigned>(done.status));
  if (const std::string_view text = StatusText(done.status); !text.empty()) {
    response.reason(beast::string_view(text.data(), text.size()));
  }
  for (const auto& [name, value] : done.headers.Entries()) {
    response.insert(name, value);
  }
  response.keep_alive(keep_alive);
  response.body() = std::move(done.body);
  return Serialize(response, done.send_body);
}

std::string ContinueBytes(unsigned version) {
  bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, version};
  return Serialize(proceed, false);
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
  // A new connection that sends nothing is as slow as one that sends its head slowly.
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
  // Its head's time runs from the accept; it counts as idle until its first byte.
  reader_.emplace(context_.limits.body_limit, context_.limits.header_limit,
                  &context_.body_budget);
  state_ = State::kHead;
  Run();
}

// The work the handlers left for after their answers runs when the thread leaves the connection.
void Connection::Run() {
  LeftWork left_work{{}, context_.threads};
  while (Step()) {
  }
}

bool Connection::Step() {
  switch (state_) {
    case State::kIdle:
    case State::kHead:
    case State::kBody:
      return ReadRequest();
    case State::kHandle:
      return HandleRequest();
    case State::kWriteContinue:
    case State::kWriteAnswer:
    case State::kWriteLast:
    case State::kWriteRefusal:
      return WriteOut();
    case State::kDrain:
      return Drain();
    case State::kClosed:
      return false;
  }
  return false;
}

// Reads the bytes in the buffer into the request (a request without a body is done with its
// head), then waits for more while it needs them.
bool Connection::ReadRequest() {
  std::string_view bytes(static_cast<const char*>(buffer_.data().data()), buffer_.size());
  const std::size_t before = bytes.size();
  const RequestReader::Progress progress = reader_->Read(bytes);
  buffer_.consume(before - bytes.size());
  switch (progress) {
    case RequestReader::Progress::kHead:
      return BeginBody();
    case RequestReader::Progress::kDone:
      state_ = State::kHandle;
      return true;
    case RequestReader::Progress::kRefused:
      Refuse(reader_->status());
      return true;
    case RequestReader::Progress::kMore:
      return ReceiveMore();
  }
  return false;
}

// The head is in and its framing sound (a body of known length already taken from the budget):
// a client that asked is told to go on.
bool Connection::BeginBody() {
  state_ = State::kBody;
  tracked_.CutAfter(context_.limits.body_timeout);
  if (reader_->expects_continue()) {
    StartWriting(ContinueBytes(reader_->version()), State::kWriteContinue);
  }
  return true;
}

// Runs the handler on the request and builds its answer; kClosed when the handler threw.
bool Connection::HandleRequest() {
  tracked_.NoDeadline();
  const bool keep_alive = reader_->keep_alive();
  // The body's memory stays counted until the handler is done with it: declared first, so given
  // back once the body is freed.
  BodyReservation body_held = reader_->TakeReservation();
  Request request = reader_->TakeRequest();
  reader_.reset();
  request.remote_address = peer_;
  request.body_held = &body_held;
  ResponseWriter writer;
  // Left however this ends, a throw while the answer is built included.
  ServerThreads::Busy busy(*context_.threads);
  try {
    context_.handler(writer, request);
  } catch (const std::exception& fault) {
    LogError("http: panic serving " + peer_ + ": " + fault.what());
    Close();
    return false;
  } catch (...) {
    LogError("http: panic serving " + peer_ + ": unknown fault");
    Close();
    return false;
  }
  // Once the server stops, each connection ends with the answer it is writing.
  const bool last = !keep_alive || context_.stopping.load();
  std::string answer =
      AnswerBytes(writer, request.method, static_cast<unsigned>(request.version), !last);
  const auto linger = context_.limits.linger;
  linger_until_ns_ = linger.count() > 0 ? SteadyNowNs() + linger.count() * 1000000 : 0;
  StartWriting(std::move(answer), last ? State::kWriteLast : State::kWriteAnswer);
  return true;
}

// The server's own refusal of the request being read: the answer a handler's refusal gets, the
// connection then closed in stages.
void Connection::Refuse(int status) {
  ResponseWriter writer;
  WriteRefusal(writer, status);
  StartWriting(AnswerBytes(writer, "", 11, false), State::kWriteRefusal);
}

void Connection::StartWriting(std::string bytes, State writing) {
  out_ = std::move(bytes);
  sent_ = 0;
  state_ = writing;
  // A peer that does not take its answer is as idle as one that sends nothing.
  tracked_.CutAfter(context_.limits.idle_timeout);
}

// Writes what the socket takes of the bytes being written. Most answers fit the socket's
// buffer; the rest of one that does not goes out from the event loop.
bool Connection::WriteOut() {
  boost::system::error_code error;
  if (!SendRest(error)) {
    if (!GiveToEventLoop()) {
      Close();
      return false;
    }
    linger_until_ns_ = 0;
    WaitForRoom();
    return false;
  }
  out_.clear();
  if (error) {
    Close();
    return false;
  }
  AfterWritten();
  return state_ != State::kClosed;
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

// The state that follows the one whose bytes are now written.
void Connection::AfterWritten() {
  switch (state_) {
    case State::kWriteContinue:
      state_ = State::kBody;
      tracked_.CutAfter(context_.limits.body_timeout);
      return;
    case State::kWriteAnswer:
      // Idle first, then the look at `stopping`: a stop that began meanwhile either sees this
      // connection idle and shuts it down, or is seen here.
      ExpectRequest();
      if (context_.stopping.load()) {
        Close();
      }
      return;
    case State::kWriteRefusal:
      BeginDrain();
      return;
    default:
      Close();
      return;
  }
}

void Connection::ExpectRequest() {
  reader_.emplace(context_.limits.body_limit, context_.limits.header_limit,
                  &context_.body_budget);
  // Bytes of the next request already read: its head's time runs from now.
  state_ = buffer_.size() > 0 ? State::kHead : State::kIdle;
  tracked_.idle.store(state_ == State::kIdle);
  tracked_.CutAfter(state_ == State::kHead ? context_.limits.header_timeout
                                           : context_.limits.idle_timeout);
}

// After a refusal the write side is shut, and what the client still sends is read into a fixed
// buffer and dropped until it stops, or the drain's bytes or time run out (then the close may
// reset it, as it would). Meanwhile the connection holds no request memory and still counts as
// open.
void Connection::BeginDrain() {
  const ConnectionLimits& limits = context_.limits;
  reader_.reset();
  buffer_ = beast::flat_buffer();
  if (limits.drain_time.count() <= 0 || limits.drain_bytes == 0) {
    Close();
    return;
  }
  ::shutdown(Fd(), SHUT_WR);
  drain_left_ = limits.drain_bytes;
  linger_until_ns_ = 0;
  tracked_.idle.store(true);
  tracked_.CutAfter(limits.drain_time);
  if (!GiveToEventLoop()) {
    Close();
    return;
  }
  state_ = State::kDrain;
}

// Reads and drops what the socket holds, then waits in the event loop for more; at the end of the
// stream, a failure, the deadline's cut or past the byte bound, it closes.
bool Connection::Drain() {
  char sink[16384];
  while (drain_left_ > 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof sink, drain_left_));
    const ssize_t got = ::recv(Fd(), sink, wanted, 0);
    if (got > 0) {
      drain_left_ -= static_cast<std::uint64_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitInEventLoop(tcp::socket::wait_read);
      return false;
    } else {
      break;
    }
  }
  Close();
  return false;
}

// True when more bytes are in the buffer and this thread goes on. While the linger lasts, this
// thread waits for them itself; else the event loop does, and OnReadable goes on.
bool Connection::ReceiveMore() {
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

// A connection waiting for bytes holds no buffer beyond those of a request it has begun.
void Connection::WaitForBytes() {
  linger_until_ns_ = 0;
  if (!GiveToEventLoop()) {
    Close();
    return;
  }
  buffer_.shrink_to_fit();
  context_.hand_backs.fetch_add(1);
  context_.hand_backs.notify_all();
  WaitInEventLoop(tcp::socket::wait_read);
}

void Connection::WaitForRoom() { WaitInEventLoop(tcp::socket::wait_write); }

void Connection::WaitInEventLoop(asio::socket_base::wait_type wait) {
  auto self = shared_from_this();
  if (wait == tcp::socket::wait_read) {
    socket_.async_wait(wait, [self](const boost::system::error_code& error) {
      self->OnReadable(error);
    });
  } else {
    socket_.async_wait(wait, [self](const boost::system::error_code& error) {
      self->OnWritable(error);
    });
  }
}

// The socket has bytes: read into the buffer (a drain reads its own), and on.
void Connection::OnReadable(const boost::system::error_code& error) {
  if (error) {
    Close();
    return;
  }
  if (state_ == State::kDrain || Receive()) {
    Run();
  }
}

// The socket has room: the rest of the bytes being written go out, and on.
void Connection::OnWritable(const boost::system::error_code& error) {
  if (error) {
    Close();
    return;
  }
  Run();
}

// One non-blocking read: true when bytes came and this thread goes on. With none there after
// all, the event loop waits for them; at the end of the stream or on a failure the connection
// closes (a request cut short is not answered).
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
    if (state_ == State::kIdle) {
      state_ = State::kHead;
      tracked_.CutAfter(context_.limits.header_timeout);
    }
    return true;
  }
  // The peer closed, the socket was cut at a deadline, or it failed.
  Close();
  return false;
}

// No step follows. The write side is shut so the peer sees the end at once; the descriptor
// itself is closed as the connection goes, after it left the table (which may still shut the
// socket down from another thread meanwhile).
void Connection::Close() {
  state_ = State::kClosed;
  tracked_.NoDeadline();
  ::shutdown(Fd(), SHUT_WR);
}

}  // namespace http
