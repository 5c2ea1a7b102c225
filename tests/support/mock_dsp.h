#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as the mock server received it.
struct RecordedRequest {
  std::string method;
  std::string target;   // path and query as sent
  std::string path;     // target without its query
  HeaderPairs headers;  // in arrival order, names as sent
  std::string body;     // as it came over the wire (chunked framing removed)
  int connection = 0;   // 1 for the first connection accepted, 2 for the next, ...

  // The first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
  // The body, inflated when the request said "Content-Encoding: gzip"; nullopt when that fails.
  std::optional<std::string> DecodedBody() const;
};

// What the server answers on one path.
struct CannedAnswer {
  int status = 200;
  std::string body;
  HeaderPairs headers;                      // added to Content-Length (and Content-Encoding)
  std::chrono::milliseconds delay{0};       // before anything of the answer is sent
  std::chrono::milliseconds body_delay{0};  // after the header and half of the body
  bool gzip = false;                        // send the body gzip-compressed, marked so
  // Non-empty: the answer is chunked, and after the body this chunk is sent again and again
  // until the client goes away (an endless answer).
  std::string endless_chunk{};
};

// A DSP stand-in: an HTTP/1.1 server on 127.0.0.1 with a free port, one thread per connection,
// keep-alive, answers per exact path (default: 404, empty body), and a record of every request.
// Delays end early when the server is destroyed.
class MockDsp {
 public:
  using Handler = std::function<CannedAnswer(const RecordedRequest&)>;

  MockDsp();
  MockDsp(const MockDsp&) = delete;
  MockDsp& operator=(const MockDsp&) = delete;
  ~MockDsp();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(std::string_view path) const;

  void Answer(const std::string& path, CannedAnswer answer);
  void Handle(const std::string& path, Handler handler);  // computed per request
  void SetDefault(CannedAnswer answer);                   // for paths without an answer

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  int Connections() const;  // connections accepted so far
  // Waits until at least `n` requests were received; false when `timeout` passed first.
  bool WaitForRequests(size_t n, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  CannedAnswer AnswerFor(const RecordedRequest& req);
  bool SleepUnlessStopping(std::chrono::milliseconds d);
  bool SendEndless(int fd, const std::string& body, const std::string& chunk, std::string head);
  void Record(const RecordedRequest& req);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  Handler default_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  int connections_ = 0;
};

// A gzip body of about 1 KB per MiB that inflates to `mib` MiB of zeros (repeated members).
std::string GzipBomb(size_t mib);

}  // namespace testsupport
