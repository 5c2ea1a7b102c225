/*
 * A small blocking HTTP/1.1 server for the load benches, with helpers that read command-line
 * arguments. Listen binds an IPv4 socket and records its real port. Start detaches one accept
 * thread, and that thread detaches one thread per connection to run ServeConnection.
 * ServeConnection reads a head, then a Content-Length body, passes the Request to the handler,
 * writes the serialized Response, and repeats while the connection is kept alive. The stats
 * counters are atomics shared by all these threads. BlockStopSignals blocks SIGINT and SIGTERM
 * only in the calling thread and in threads created after it, so it belongs before Start.
 */
#include "bench/load/http_core.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/text/ascii.h"

namespace loadbench {
namespace {

// The head limit is checked before each read, so a head may grow to 64 KiB plus one 64 KiB chunk
// before it is refused. A body declared larger than 16 MiB is refused with 413 before any of it is
// read.
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 16 * 1024 * 1024;

// Codes not listed here get a generic phrase by range, for example 302 gets "OK" and 503 gets
// "Error"; only the status number carries meaning.
const char* StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    default:
      return status < 400 ? "OK" : "Error";
  }
}

// MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
// Partial sends are resumed from where they stopped, and a zero or failed send other than EINTR
// gives false.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Appends what the peer sent next; false when it closed or failed.
bool ReadMore(int fd, std::string& buf) {
  const size_t old = buf.size();
  // The buffer grows by a whole chunk for recv to write into, then shrinks back to what arrived.
  // On close or error it shrinks to its old size, so no garbage bytes are left in it.
  buf.resize(old + kReadChunk);
  ssize_t n;
  do {
    n = ::recv(fd, buf.data() + old, kReadChunk, 0);
  } while (n < 0 && errno == EINTR);
  buf.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
  return n > 0;
}

// Content-Length is always written, even for an empty body, because the client frames each
// response by it on a kept-alive connection. The Connection: close line appears only when the
// connection is about to close.
std::string Serialize(const Response& res, bool keep_alive) {
  std::string out;
  out.reserve(160 + res.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(res.status);
  out += ' ';
  out += StatusText(res.status);
  out += "\r\n";
  if (!res.content_type.empty()) {
    out += "Content-Type: " + res.content_type + "\r\n";
  }
  if (!res.content_encoding.empty()) {
    out += "Content-Encoding: " + res.content_encoding + "\r\n";
  }
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  if (!keep_alive) {
    out += "Connection: close\r\n";
  }
  out += "\r\n";
  out += res.body;
  return out;
}

// The parsed request together with the framing facts ServeConnection acts on. A connection is kept
// alive unless the head says otherwise.
struct Head {
  Request request;
  size_t content_length = 0;
  bool keep_alive = true;
  bool expect_continue = false;
  bool chunked = false;
};

// The request line is split at its first and last space. For "GET /a HTTP/1.1" that gives method
// "GET" and target "/a". A line with a single space has both at the same place and is rejected.
// Field lines without a colon are skipped. Every field is kept in headers, including the fields
// acted on here. A repeated Content-Length keeps the last value, a value that is not a number
// reads as 0, and any Transfer-Encoding value at all marks the request as chunked.
std::optional<Head> ParseHead(std::string_view text) {
  Head head;
  size_t eol = text.find("\r\n");
  std::string_view line = text.substr(0, eol);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) {
    return std::nullopt;
  }
  head.request.method = std::string(line.substr(0, sp1));
  head.request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  head.keep_alive = line.substr(sp2 + 1) != "HTTP/1.0";
  for (size_t at = eol + 2; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view field = text.substr(at, end - at);
    at = end + 2;
    size_t colon = field.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    std::string_view name = ascii::Trim(field.substr(0, colon));
    std::string_view value = ascii::Trim(field.substr(colon + 1));
    if (ascii::EqualFold(name, "Content-Length")) {
      head.content_length = std::strtoull(std::string(value).c_str(), nullptr, 10);
    } else if (ascii::EqualFold(name, "Transfer-Encoding")) {
      head.chunked = true;
    } else if (ascii::EqualFold(name, "Connection")) {
      // A Connection value other than close or keep-alive leaves the default set by the version.
      head.keep_alive = ascii::EqualFold(value, "close")        ? false
                        : ascii::EqualFold(value, "keep-alive") ? true
                                                        : head.keep_alive;
    } else if (ascii::EqualFold(name, "Expect")) {
      head.expect_continue = ascii::EqualFold(value, "100-continue");
    }
    head.request.headers.emplace_back(std::string(name), std::string(value));
  }
  return head;
}

}  // namespace

// The lookup ignores case and returns the first match. An absent header and a present but empty
// header both give an empty view.
std::string_view Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::EqualFold(key, name)) {
      return value;
    }
  }
  return {};
}

// When the target has no '?', find returns npos and substr keeps the whole target.
std::string_view Request::Path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

Server::Server(Handler handler) : handler_(std::move(handler)) {}

Server::~Server() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
  }
}

// With port 0 the kernel picks a free port, and getsockname reads it back into port_, which Port()
// then reports. On failure the socket may stay open, and the destructor closes it.
std::optional<std::string> Server::Listen(const std::string& host, int port) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    return std::string("socket: ") + std::strerror(errno);
  }
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    return "not an IPv4 address: " + host;
  }
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return "bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
  }
  if (::listen(listen_fd_, 4096) != 0) {
    return std::string("listen: ") + std::strerror(errno);
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return std::nullopt;
}

void Server::Start() {
  std::thread([this] { AcceptLoop(); }).detach();
}

// EINTR, aborted connections and running out of descriptors are retried at once. Any other accept
// error ends the loop for good. TCP_NODELAY makes small responses go out without waiting to be
// merged with later data.
void Server::AcceptLoop() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        continue;
      }
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    stats_.connections.fetch_add(1, std::memory_order_relaxed);
    std::thread([this, fd] { ServeConnection(fd); }).detach();
  }
}

// buf keeps any bytes that arrive after one request, such as a pipelined request, so the next pass
// of the loop parses them without reading again.
void Server::ServeConnection(int fd) {
  std::string buf;
  bool open = true;
  while (open) {
    size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      if (buf.size() > kMaxHead || !ReadMore(fd, buf)) {
        ::close(fd);
        return;
      }
    }
    auto head = ParseHead(std::string_view(buf).substr(0, head_end));
    if (!head || head->chunked || head->content_length > kMaxBody) {
      stats_.bad_requests.fetch_add(1, std::memory_order_relaxed);
      Response refusal;
      // The checks run in order: a head that does not parse gets 400, chunked gets 501, and an
      // oversized body gets 413. After a refusal the connection always closes.
      refusal.status = !head ? 400 : head->chunked ? 501 : 413;
      // Clearing the content type keeps the refusal free of any Content-Type line.
      refusal.content_type.clear();
      SendAll(fd, Serialize(refusal, false));
      break;
    }
    const size_t body_at = head_end + 4;
    if (head->expect_continue) {
      stats_.expect_continue.fetch_add(1, std::memory_order_relaxed);
      // 100 Continue is sent only while the declared body is not yet fully buffered, because a
      // client that already sent its body needs no prompt.
      if (buf.size() - body_at < head->content_length &&
          !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) {
        break;
      }
    }
    while (buf.size() - body_at < head->content_length) {
      if (!ReadMore(fd, buf)) {
        ::close(fd);
        return;
      }
    }
    head->request.body.assign(buf, body_at, head->content_length);
    // Only the bytes of this request are dropped from the buffer, so the next pass starts at the
    // following request.
    buf.erase(0, body_at + head->content_length);
    stats_.requests.fetch_add(1, std::memory_order_relaxed);
    Response res;
    handler_(head->request, res);
    const bool sent = SendAll(fd, Serialize(res, head->keep_alive));
    open = sent && head->keep_alive;
  }
  ::close(fd);
}

std::function<int()> BlockStopSignals() {
  // The set is static so that the returned lambda can reach it without a capture after this
  // function returns. sigwait then receives the blocked signals instead of letting them end the
  // process.
  static sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  return [] {
    int sig = 0;
    sigwait(&set, &sig);
    return sig;
  };
}

// Only the first occurrence counts, and it needs an element after it. A name that is the last
// argument gives nullopt.
std::optional<std::string> Args::Value(std::string_view name) const {
  for (size_t i = 0; i + 1 < args_.size(); ++i) {
    if (args_[i] == name) {
      return args_[i + 1];
    }
  }
  return std::nullopt;
}

// Each match takes the element after it as its value and skips over it. {"--dsp","a","--dsp","b"}
// gives {"a","b"}.
std::vector<std::string> Args::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < args_.size(); ++i) {
    if (args_[i] == name) {
      out.push_back(args_[++i]);
    }
  }
  return out;
}

bool Args::Flag(std::string_view name) const {
  for (const auto& a : args_) {
    if (a == name) {
      return true;
    }
  }
  return false;
}

// A missing name gives the fallback. A value that is not a number gives 0 from strtol.
long Args::Number(std::string_view name, long fallback) const {
  auto v = Value(name);
  return v ? std::strtol(v->c_str(), nullptr, 10) : fallback;
}

// The walk skips the value that follows each valued name. With valued {"--port"}, the list
// {"--port","80","-x"} reports "-x". A valued name in last place, with nothing after it, is
// reported unless it is also listed among the flags.
std::optional<std::string> Args::Unknown(const std::vector<std::string_view>& flags,
                                         const std::vector<std::string_view>& valued) const {
  auto among = [](const std::vector<std::string_view>& list, const std::string& a) {
    for (auto name : list) {
      if (a == name) {
        return true;
      }
    }
    return false;
  };
  for (size_t i = 0; i < args_.size(); ++i) {
    if (among(valued, args_[i]) && i + 1 < args_.size()) {
      ++i;
    } else if (!among(flags, args_[i])) {
      return args_[i];
    }
  }
  return std::nullopt;
}

}  // namespace loadbench
