#pragma once

// Beast and Asio are slow to compile: only connection.cpp and server.cpp include this header.
#include <utility>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/http/body_budget.h"
#include "platform/http/connection_table.h"
#include "platform/http/request_reader.h"
#include "platform/http/response_writer.h"
#include "platform/http/server_threads.h"

namespace http {

struct ConnectionLimits {
  std::uint64_t body_limit = 0;
  std::uint32_t header_limit = 0;
  // 0: no limit.
  std::chrono::milliseconds header_timeout{0};
  std::chrono::milliseconds body_timeout{0};
  std::chrono::milliseconds idle_timeout{0};
  // After an answer, the serving thread's own wait for the connection's next request.
  std::chrono::milliseconds linger{0};
  // After a refusal, what of the rest of the request is read and dropped before the close; either
  // 0: closed at once.
  std::chrono::milliseconds drain_time{0};
  std::uint64_t drain_bytes = 0;
};

// What every connection of one server shares; outlives them all.
struct ConnectionContext {
  Handler handler;
  ConnectionLimits limits;
  ConnectionTable table;
  BodyBudget body_budget;
  std::atomic<bool> stopping{false};
  // Times a connection went back to the event loop to wait for bytes (Server::HandBacks).
  std::atomic<std::uint32_t> hand_backs{0};
  ServerThreads* threads = nullptr;
};

// One HTTP/1.1 connection: its requests read asynchronously, each complete request handed to
// the handler on the thread that read it, the answers written in request order. After writing an
// answer, that thread waits a little (the linger) for the next request itself, so back-to-back
// requests cost no trip through the event loop. Only one step of a connection runs at a time, so
// it needs no lock; the table may shut its socket down.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start();

 private:
  // What the connection is doing; the picture at the top of connection.cpp shows the steps
  // between them.
  enum class State {
    kIdle,           // between requests: no byte of the next one in yet
    kHead,           // reading a request's head
    kBody,           // reading its body
    kHandle,         // the request is in: its handler runs and its answer is built
    kWriteContinue,  // writing 100 Continue; the body follows
    kWriteAnswer,    // writing an answer; the next request follows
    kWriteLast,      // writing the connection's last answer; then closed
    kWriteRefusal,   // writing a refusal; then the rest of the request is drained
    kDrain,          // reading and dropping what the client still sends, then closed
    kClosed,
  };

  void Run();
  // Takes the step the state calls for: true when the next one runs at once on this thread.
  bool Step();
  bool ReadRequest();
  bool BeginBody();
  bool HandleRequest();
  bool WriteOut();
  bool Drain();
  void Refuse(int status);
  void StartWriting(std::string bytes, State writing);
  bool SendRest(boost::system::error_code& error);
  void AfterWritten();
  void ExpectRequest();
  void BeginDrain();
  bool ReceiveMore();
  bool WaitHereForBytes();
  void WaitForBytes();
  void WaitForRoom();
  void WaitInEventLoop(boost::asio::socket_base::wait_type wait);
  void OnReadable(const boost::system::error_code& error);
  void OnWritable(const boost::system::error_code& error);
  bool Receive();
  void Close();
  int Fd();
  void TakeFromEventLoop();
  bool GiveToEventLoop();

  boost::asio::ip::tcp::socket socket_;
  ConnectionContext& context_;
  TrackedConnection tracked_;
  std::string peer_;
  boost::beast::flat_buffer buffer_;
  State state_ = State::kIdle;
  // From a request's first byte until its handler runs: its reader, which holds it.
  std::optional<RequestReader> reader_;
  // While draining: the bytes still read before the close.
  std::uint64_t drain_left_ = 0;
  // While writing: the bytes, and how many of them are out.
  std::string out_;
  std::size_t sent_ = 0;
  // Not states of the request but of the thread serving it: until when (steady nanoseconds) it
  // may wait for the next bytes itself (0: the event loop waits), and the socket's descriptor
  // while it has taken it out of the event loop (-1 otherwise).
  std::int64_t linger_until_ns_ = 0;
  int taken_fd_ = -1;
  boost::asio::ip::tcp protocol_ = boost::asio::ip::tcp::v4();
};

}  // namespace http
