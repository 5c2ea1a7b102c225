/*
 * A fake bidder HTTP server on a kernel-chosen loopback port for tests. The constructor binds and
 * starts an accept thread, and each accepted connection gets a worker thread running Serve. Serve
 * reads requests with Content-Length or chunked bodies, records them and gets a CannedAnswer from
 * the handler for the exact path or from the default. It then writes that answer, which may be
 * gzipped, delayed, split or endlessly chunked. mu_ guards the handlers, recorded requests,
 * connection count, open descriptors and stopping_, and changed_ wakes request waits and delays.
 * The destructor sets stopping_, shuts down open sockets and writes to wake_pipe_ so AcceptLoop
 * returns before any thread is joined.
 */
#include "tests/support/mock_dsp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/encoding/gzip.h"
#include "platform/text/ascii.h"

namespace testsupport {
namespace {

// Far beyond any bid request the exchange sends.
constexpr size_t kMaxDecodedBody = 64 << 20;

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE;
// partial sends resume at the unsent rest.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads from a connection into a buffer kept across the requests of that connection.
class Reader {
 public:
  // The Reader does not own fd; Serve closes it. Bytes past one request stay in buf_ for the next
  // request on the same connection.
  explicit Reader(int fd) : fd_(fd) {}

  // The text up to and including `delim`; nullopt when the connection ends first.
  std::optional<std::string> Until(std::string_view delim) {
    size_t pos;
    while ((pos = buf_.find(delim)) == std::string::npos) {
      if (!Fill()) {
        return std::nullopt;
      }
    }
    std::string out = buf_.substr(0, pos + delim.size());
    buf_.erase(0, pos + delim.size());
    return out;
  }

  // Returns exactly n bytes and leaves any extra in buf_.
  std::optional<std::string> Exactly(size_t n) {
    while (buf_.size() < n) {
      if (!Fill()) {
        return std::nullopt;
      }
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    return out;
  }

 private:
  bool Fill() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      return false;
    }
    buf_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  std::string buf_;
};

// Method is the text before the first space and target the text between the first and last spaces,
// so "GET /a b HTTP/1.1" gives target "/a b". path drops everything from the first '?'. Fewer than
// two spaces fail.
bool ParseHead(const std::string& head, RecordedRequest& req) {
  size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const size_t sp1 = first.find(' ');
  const size_t sp2 = first.rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) {
    return false;
  }
  req.method = first.substr(0, sp1);
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  req.path = req.target.substr(0, req.target.find('?'));
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    // head comes from Until("\r\n\r\n") and so ends in a blank line; each find here therefore
    // succeeds, and the empty line ends the loop.
    const std::string_view line(head.data() + pos, line_end - pos);
    pos = line_end + 2;
    if (line.empty()) {
      break;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    req.headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(ascii::Trim(line.substr(colon + 1))));
  }
  return true;
}

bool ReadChunked(Reader& in, std::string& body) {
  for (;;) {
    auto size_line = in.Until("\r\n");
    if (!size_line) {
      return false;
    }
    // strtoul reads the hex size and stops at CR or a ';' extension.
    const size_t size = std::strtoul(size_line->c_str(), nullptr, 16);
    if (size == 0) {
      // After the zero chunk, trailer lines are read and discarded up to the blank line. The body
      // is complete only if that line arrives.
      for (;;) {  // trailers end with a blank line
        auto trailer = in.Until("\r\n");
        if (!trailer || *trailer == "\r\n") {
          return trailer.has_value();
        }
      }
    }
    // Each chunk's data is followed by CRLF; both are read, but only the data is kept.
    auto data = in.Exactly(size + 2);
    if (!data) {
      return false;
    }
    body.append(*data, 0, size);
  }
}

// Unlisted statuses get the phrase "Status".
const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::EqualFold(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// The body is returned as received unless Content-Encoding is gzip. Otherwise it is inflated with
// a cap of kMaxDecodedBody (64 MiB), and nullopt means Feed or Finish reported failure.
std::optional<std::string> RecordedRequest::DecodedBody() const {
  const auto ce = Header("Content-Encoding");
  if (!ce || !ascii::EqualFold(*ce, "gzip")) {
    return body;
  }
  encoding::GzipInflater inflater(kMaxDecodedBody);
  std::string plain;
  if (!inflater.Feed(body, plain) || !inflater.Finish()) {
    return std::nullopt;
  }
  return plain;
}

MockDsp::MockDsp() {
  // Until SetDefault is called, paths with no handler get a 404 with an empty body.
  default_ = [](const RecordedRequest&) {
    CannedAnswer a;
    a.status = 404;
    return a;
  };
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 128) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_pipe_, O_CLOEXEC) != 0) {
    std::abort();  // a test machine without loopback sockets cannot run these tests at all
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

MockDsp::~MockDsp() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    for (int fd : open_fds_) {
      ::shutdown(fd, SHUT_RDWR);
    }
  }
  // Wakes any worker waiting in SleepUnlessStopping.
  changed_.notify_all();
  const char wake = 1;
  (void)!::write(wake_pipe_[1], &wake, 1);
  // The acceptor is joined first, so workers_ no longer grows while it is iterated.
  acceptor_.join();
  for (auto& t : workers_) {
    t.join();
  }
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string MockDsp::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void MockDsp::Answer(const std::string& path, CannedAnswer answer) {
  Handle(path, [answer](const RecordedRequest&) { return answer; });
}

// Replaces any earlier handler for the same path; matching is on the path alone, without the
// query.
void MockDsp::Handle(const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mu_);
  handlers_[path] = std::move(handler);
}

void MockDsp::SetDefault(CannedAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  default_ = [answer](const RecordedRequest&) { return answer; };
}

// Returns a copy, so the caller can read it while workers keep recording.
std::vector<RecordedRequest> MockDsp::Requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

size_t MockDsp::RequestCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_.size();
}

int MockDsp::Connections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}

// The predicate covers requests that arrived before the call and spurious wakeups; it returns
// false on timeout.
bool MockDsp::WaitForRequests(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

void MockDsp::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    // poll waits with no timeout; a failed poll, such as one interrupted by a signal, is simply
    // retried.
    if (::poll(fds, 2, -1) < 0) {
      continue;
    }
    // The wake pipe is checked first, so a stop wins even when a connection is also pending.
    if (fds[1].revents != 0) {
      return;
    }
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    // A connection accepted after stopping_ is set is closed here, since the destructor's shutdown
    // loop has already run.
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    // Connection ids start at 1 and follow accept order.
    const int id = ++connections_;
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, id] { Serve(fd, id); });
  }
}

// The handler is copied under the lock and called outside it, so a slow handler does not block
// other workers or MockDsp calls that take mu_.
CannedAnswer MockDsp::AnswerFor(const RecordedRequest& req) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = handlers_.find(req.path);
    handler = it != handlers_.end() ? it->second : default_;
  }
  return handler(req);
}

// framed wraps data as one chunk, e.g. "abc" becomes "3\r\nabc\r\n". An empty body is skipped
// because a zero-size chunk would end the stream. A burst of at least 256 KiB of chunks is then
// sent repeatedly, without a final chunk, until stopping or a failed send. The function only ever
// returns false.
bool MockDsp::SendEndless(int fd, const std::string& body, const std::string& chunk,
                          std::string head) {
  const auto framed = [](const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  if (!body.empty()) {
    head += framed(body);
  }
  if (!SendAll(fd, head)) {
    return false;
  }
  std::string burst;
  while (burst.size() < 256 * 1024) {
    burst += framed(chunk);
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) {
        return false;
      }
    }
    if (!SendAll(fd, burst)) {
      return false;
    }
  }
}

// Returns true after the full delay and false as soon as stopping_ is set.
bool MockDsp::SleepUnlessStopping(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mu_);
  return !changed_.wait_for(lock, d, [&] { return stopping_; });
}

// notify_all comes after the lock is released, so woken waiters can take mu_ at once.
void MockDsp::Record(const RecordedRequest& req) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req);
  }
  changed_.notify_all();
}

void MockDsp::Serve(int fd, int connection) {
  Reader in(fd);
  // Each pass handles one request of a keep-alive connection; a failed read or parse ends the
  // connection.
  for (;;) {
    auto head = in.Until("\r\n\r\n");
    RecordedRequest req;
    if (!head || !ParseHead(*head, req)) {
      break;
    }
    req.connection = connection;
    // A chunked body is read in preference to Content-Length; with neither, the body is empty.
    const auto te = req.Header("Transfer-Encoding");
    if (te && ascii::EqualFold(*te, "chunked")) {
      if (!ReadChunked(in, req.body)) {
        break;
      }
    } else if (const auto cl = req.Header("Content-Length")) {
      auto body = in.Exactly(std::strtoul(cl->c_str(), nullptr, 10));
      if (!body) {
        break;
      }
      req.body = std::move(*body);
    }
    // The request is recorded before its answer is built, so WaitForRequests sees it even while
    // the answer is delayed.
    Record(req);

    CannedAnswer answer = AnswerFor(req);
    if (answer.delay.count() > 0 && !SleepUnlessStopping(answer.delay)) {
      break;
    }
    std::string body = answer.body;
    if (answer.gzip) {
      // Content-Length below is taken from the compressed size.
      body = encoding::GzipCompress(body).data;
    }
    std::string out =
        "HTTP/1.1 " + std::to_string(answer.status) + " " + Reason(answer.status) + "\r\n";
    const bool endless = !answer.endless_chunk.empty();
    if (endless) {
      out += "Transfer-Encoding: chunked\r\n";
    } else if (answer.status != 204 && answer.status != 304) {
      out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    if (answer.gzip) {
      out += "Content-Encoding: gzip\r\n";
    }
    // Extra headers are appended after the generated ones and may repeat them.
    for (const auto& [name, value] : answer.headers) {
      out += name + ": " + value + "\r\n";
    }
    out += "\r\n";
    // SendEndless returns only on stop or a failed send, and then the connection closes.
    if (endless) {
      if (!SendEndless(fd, body, answer.endless_chunk, out)) {
        break;
      }
      continue;
    }
    // With body_delay, the first half is sent with the head and the rest after the delay, e.g. an
    // 11-byte body is sent as 5 bytes and then 6.
    const size_t split = answer.body_delay.count() > 0 ? body.size() / 2 : body.size();
    out.append(body, 0, split);
    if (!SendAll(fd, out)) {
      break;
    }
    if (answer.body_delay.count() > 0 &&
        (!SleepUnlessStopping(answer.body_delay) || !SendAll(fd, body.substr(split)))) {
      break;
    }
    // After the answer, a request with Connection: close ends the connection.
    const auto conn = req.Header("Connection");
    if (conn && ascii::EqualFold(*conn, "close")) {
      break;
    }
  }
  // The fd is removed from open_fds_ before it is closed, so the destructor never shuts down a
  // descriptor number that has been reused.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto it = open_fds_.begin(); it != open_fds_.end(); ++it) {
    if (*it == fd) {
      open_fds_.erase(it);
      break;
    }
  }
  ::close(fd);
}

// Builds data that decompresses to `mib` MiB of zero bytes while staying small. One gzip member of
// 1 MiB of zeros is compressed once, kept in a static, and concatenated `mib` times as a
// multi-member gzip stream. 0 gives "".
std::string GzipBomb(size_t mib) {
  static const std::string member = encoding::GzipCompress(std::string(1 << 20, '\0')).data;
  std::string out;
  out.reserve(member.size() * mib);
  for (size_t i = 0; i < mib; ++i) {
    out += member;
  }
  return out;
}

}  // namespace testsupport
