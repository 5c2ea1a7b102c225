#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// One HTTP answer as it came over the wire.
struct HttpResponse {
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
};

// A keep-alive connection to 127.0.0.1:<port> that sends requests exactly as given, so tests
// control every byte (doubled slashes, "%09", odd methods). Each call waits for one answer.
class HttpConnection {
 public:
  explicit HttpConnection(int port);
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  bool connected() const { return fd_ >= 0; }
  // Sends `raw` (request line, headers, blank line, body) and reads one answer; nullopt when the
  // connection fails or closes first. `head` says the answer carries no body.
  std::optional<HttpResponse> SendRaw(std::string_view raw, bool head = false);
  // Builds the request: "Host" and, for a body, "Content-Length" are added.
  std::optional<HttpResponse> Send(
      std::string_view method, std::string_view target, std::string_view body = "",
      const std::vector<std::pair<std::string, std::string>>& headers = {});

 private:
  bool ReadMore();
  int fd_ = -1;
  int port_ = 0;
  std::string pending_;
};

// One request on a fresh connection.
std::optional<HttpResponse> HttpCall(
    int port, std::string_view method, std::string_view target, std::string_view body = "",
    const std::vector<std::pair<std::string, std::string>>& headers = {});

}  // namespace testsupport
