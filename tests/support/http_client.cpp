/*
 * A small HTTP/1.1 client over a loopback TCP socket for tests. HttpConnection connects in its
 * constructor. Send builds the request text and passes it to SendRaw, which writes it whole and
 * parses one answer out of pending_. Bytes read past the end of one answer stay in pending_, so
 * the next call on the same keep-alive connection starts from them. The body ends by
 * Content-Length, by chunked framing or by the peer closing. HttpCall sends one request on a fresh
 * connection.
 */
#include "tests/support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/text/ascii.h"

namespace testsupport {
// Linear scan: the first header whose name matches ignoring case wins, and later duplicates are
// ignored.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii::EqualFold(key, name)) {
      return value;
    }
  }
  return std::nullopt;
}

// Connects at once; if the socket or connect fails, fd_ stays -1, connected() reports false and
// SendRaw returns nullopt.
HttpConnection::HttpConnection(int port) : port_(port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

// Reads at most 64 KiB per call; end of stream and a read error both return false, and callers
// treat either as the connection ending.
bool HttpConnection::ReadMore() {
  char buffer[65536];
  ssize_t n = ::read(fd_, buffer, sizeof buffer);
  if (n <= 0) {
    return false;
  }
  pending_.append(buffer, static_cast<size_t>(n));
  return true;
}

std::optional<HttpResponse> HttpConnection::SendRaw(std::string_view raw, bool head) {
  if (fd_ < 0) {
    return std::nullopt;
  }
  // write may take fewer bytes than asked, so the loop resumes at the unsent rest.
  for (size_t sent = 0; sent < raw.size();) {
    ssize_t n = ::write(fd_, raw.data() + sent, raw.size() - sent);
    if (n <= 0) {
      return std::nullopt;
    }
    sent += static_cast<size_t>(n);
  }
  HttpResponse out;
  size_t end = 0;
  while (true) {
    // Interim answers ("100 Continue") come before the real one.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!ReadMore()) {
        return std::nullopt;
      }
    }
    // Any 1xx head except 101 is dropped together with its blank line and the next head is read.
    // 101 is kept as the final answer.
    if (pending_.rfind("HTTP/1.1 1", 0) == 0 && pending_.rfind("HTTP/1.1 101", 0) != 0) {
      pending_.erase(0, end + 4);
      continue;
    }
    break;
  }
  std::string head_text = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  size_t line_end = head_text.find("\r\n");
  std::string status_line = head_text.substr(0, line_end);
  size_t first_space = status_line.find(' ');
  if (first_space == std::string::npos) {
    return std::nullopt;
  }
  // The status is the number after the first space, so "HTTP/1.1 204 No Content" gives 204 and
  // reason "No Content". Without a second space the reason is empty.
  out.status = std::atoi(status_line.c_str() + first_space + 1);
  size_t second_space = status_line.find(' ', first_space + 1);
  out.reason = second_space == std::string::npos ? "" : status_line.substr(second_space + 1);
  // Headers begin after the status line; if the head is only a status line, `at` equals the size
  // and no headers are parsed.
  size_t at = line_end == std::string::npos ? head_text.size() : line_end + 2;
  while (at < head_text.size()) {
    size_t next = head_text.find("\r\n", at);
    std::string line =
        head_text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next == std::string::npos ? head_text.size() : next + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string value = line.substr(colon + 1);
    // Only leading spaces of a value are removed; trailing ones stay.
    while (!value.empty() && value.front() == ' ') {
      value.erase(0, 1);
    }
    out.headers.emplace_back(line.substr(0, colon), value);
  }
  // HEAD answers and 1xx, 204 and 304 carry no body, so none is read even when Content-Length is
  // present.
  bool no_body = head || out.status / 100 == 1 || out.status == 204 || out.status == 304;
  if (no_body) {
    return out;
  }
  // Content-Length is checked before Transfer-Encoding, so it wins when both are sent.
  if (auto length = out.Header("Content-Length")) {
    size_t want = std::strtoull(length->c_str(), nullptr, 10);
    while (pending_.size() < want) {
      if (!ReadMore()) {
        return std::nullopt;
      }
    }
    out.body = pending_.substr(0, want);
    pending_.erase(0, want);
    return out;
  }
  if (auto coding = out.Header("Transfer-Encoding");
      coding && ascii::EqualFold(*coding, "chunked")) {
    while (true) {
      size_t size_end;
      while ((size_end = pending_.find("\r\n")) == std::string::npos) {
        if (!ReadMore()) {
          return std::nullopt;
        }
      }
      // strtoull reads the hex size at the start of the line and stops at CR or ';'. The loop then
      // waits until the size line, the data and the data's CRLF are all buffered, e.g. "1a\r\n"
      // plus 26 bytes plus "\r\n".
      size_t size = std::strtoull(pending_.c_str(), nullptr, 16);
      while (pending_.size() < size_end + 2 + size + 2) {
        if (!ReadMore()) {
          return std::nullopt;
        }
      }
      out.body += pending_.substr(size_end + 2, size);
      pending_.erase(0, size_end + 2 + size + 2);
      // A zero-size chunk ends the body; the erase above has already removed "0\r\n" and the
      // following "\r\n".
      if (size == 0) {
        return out;
      }
    }
  }
  // With neither framing, the body runs until the peer closes or a read fails.
  while (ReadMore()) {
  }
  out.body = std::move(pending_);
  pending_.clear();
  return out;
}

std::optional<HttpResponse> HttpConnection::Send(
    std::string_view method, std::string_view target, std::string_view body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  // Host is always sent first; caller headers follow in the given order.
  std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  raw += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  for (const auto& [name, value] : headers) {
    raw += name + ": " + value + "\r\n";
  }
  // POST and PUT always get a Content-Length, even "0", and any other method gets one only when it
  // has a body.
  if (!body.empty() || method == "POST" || method == "PUT") {
    raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  raw += "\r\n";
  raw += body;
  return SendRaw(raw, method == "HEAD");
}

std::optional<HttpResponse> HttpCall(
    int port, std::string_view method, std::string_view target, std::string_view body,
    const std::vector<std::pair<std::string, std::string>>& headers) {
  // The connection is closed when it goes out of scope after the one answer.
  HttpConnection connection(port);
  return connection.Send(method, target, body, headers);
}

}  // namespace testsupport
