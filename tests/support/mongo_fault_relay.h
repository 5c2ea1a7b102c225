#pragma once

#include <arpa/inet.h>
#include <bson/bson.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback relay in front of a MongoDB server that, when told to, answers every insert
// command (or every one that carries a given text) itself with an error of a given code, without
// passing it on: the server stores nothing of it and the client sees the refusal a real server
// would send. Everything else passes unchanged.
// Only in tests that link the MongoDB driver (it builds the answers with libbson).

namespace testsupport {

class MongoFaultRelay {
 public:
  enum class Answer {
    kPass,          // inserts reach the server
    kCommandError,  // {ok: 0, code, errmsg}: the whole command refused
    kWriteError,    // {ok: 1, n: 0, writeErrors: [{index: 0, code, errmsg}]}: one document refused
  };

  // Relays to the MongoDB server at `upstream` ("host:port").
  explicit MongoFaultRelay(const std::string& upstream) {
    const size_t colon = upstream.rfind(':');
    upstream_host_ = upstream.substr(0, colon);
    upstream_port_ = colon == std::string::npos ? 27017 : std::stoi(upstream.substr(colon + 1));
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    port_ = ntohs(addr.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }
  MongoFaultRelay(const MongoFaultRelay&) = delete;
  MongoFaultRelay& operator=(const MongoFaultRelay&) = delete;
  ~MongoFaultRelay() {
    stopping_ = true;
    if (listener_ >= 0) {
      ::shutdown(listener_, SHUT_RDWR);
      ::close(listener_);
    }
    if (accepter_.joinable()) {
      accepter_.join();
    }
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& link : links_) {
      ::shutdown(link->client, SHUT_RDWR);
      ::shutdown(link->server, SHUT_RDWR);
    }
    for (auto& link : links_) {
      link->up.join();
      link->down.join();
      ::close(link->client);
      ::close(link->server);
    }
  }

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // How inserts are answered from now on.
  void Set(Answer answer, int32_t code = 0) { SetFor("", answer, code); }
  // As Set, but only for the inserts whose message holds `marker` (a text of a document goes
  // on the wire unchanged); the others reach the server.
  void SetFor(const std::string& marker, Answer answer, int32_t code) {
    {
      std::lock_guard<std::mutex> lock(marker_mu_);
      marker_ = marker;
    }
    code_ = code;
    answer_ = answer;
  }
  // Inserts answered by the relay itself so far.
  int64_t faked() const { return faked_; }

 private:
  struct Link {
    int client = -1;
    int server = -1;
    std::mutex write_mu;  // the relay's own answers and the server's share the client socket
    std::thread up;
    std::thread down;
  };

  static bool ReadAll(int fd, char* at, size_t n) {
    while (n > 0) {
      const ssize_t got = ::recv(fd, at, n, 0);
      if (got <= 0) {
        return false;
      }
      at += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  static bool WriteAll(int fd, const char* at, size_t n) {
    while (n > 0) {
      const ssize_t put = ::send(fd, at, n, MSG_NOSIGNAL);
      if (put <= 0) {
        return false;
      }
      at += put;
      n -= static_cast<size_t>(put);
    }
    return true;
  }
  static int32_t Int32At(const std::string& m, size_t at) {
    int32_t v;
    std::memcpy(&v, m.data() + at, 4);
    return v;  // little-endian, as the wire and this machine
  }
  // One whole wire message, or false at the end of the stream.
  static bool ReadMessage(int fd, std::string& message) {
    char head[4];
    if (!ReadAll(fd, head, 4)) {
      return false;
    }
    int32_t len;
    std::memcpy(&len, head, 4);
    if (len < 16 || len > (64 << 20)) {
      return false;
    }
    message.assign(head, 4);
    message.resize(static_cast<size_t>(len));
    return ReadAll(fd, message.data() + 4, static_cast<size_t>(len) - 4);
  }
  // An OP_MSG whose command (the body section's first key) is "insert".
  static bool IsInsert(const std::string& m) {
    constexpr int32_t kOpMsg = 2013;
    if (m.size() < 27 || Int32At(m, 12) != kOpMsg || m[20] != 0) {
      return false;  // section 0 is the body: flags (4), kind (1), then the document
    }
    return std::strncmp(m.data() + 26, "insert", 7) == 0;
  }

  std::string FakeAnswer(int32_t response_to) {
    bson_t body;
    bson_init(&body);
    const std::string message = "refused by the test relay, code " + std::to_string(code_.load());
    if (answer_ == Answer::kCommandError) {
      BSON_APPEND_DOUBLE(&body, "ok", 0);
      BSON_APPEND_UTF8(&body, "errmsg", message.c_str());
      BSON_APPEND_INT32(&body, "code", code_);
      BSON_APPEND_UTF8(&body, "codeName", "TestFault");
    } else {
      BSON_APPEND_INT32(&body, "n", 0);
      bson_t errors;
      bson_t error;
      BSON_APPEND_ARRAY_BEGIN(&body, "writeErrors", &errors);
      BSON_APPEND_DOCUMENT_BEGIN(&errors, "0", &error);
      BSON_APPEND_INT32(&error, "index", 0);
      BSON_APPEND_INT32(&error, "code", code_);
      BSON_APPEND_UTF8(&error, "errmsg", message.c_str());
      bson_append_document_end(&errors, &error);
      bson_append_array_end(&body, &errors);
      BSON_APPEND_DOUBLE(&body, "ok", 1);
    }
    const int32_t len = static_cast<int32_t>(16 + 4 + 1 + body.len);
    const int32_t ids[4] = {len, ++next_id_, response_to, 2013};
    std::string out(reinterpret_cast<const char*>(ids), 16);
    out.append(5, '\0');  // no flags; a body section
    out.append(reinterpret_cast<const char*>(bson_get_data(&body)), body.len);
    bson_destroy(&body);
    return out;
  }

  bool Marked(const std::string& m) {
    std::lock_guard<std::mutex> lock(marker_mu_);
    return marker_.empty() || m.find(marker_) != std::string::npos;
  }

  void Accept() {
    while (!stopping_) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) {
        return;
      }
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(static_cast<uint16_t>(upstream_port_));
      ::inet_pton(AF_INET, upstream_host_ == "localhost" ? "127.0.0.1" : upstream_host_.c_str(),
                  &addr.sin_addr);
      if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      auto link = std::make_unique<Link>();
      link->client = client;
      link->server = server;
      Link* l = link.get();
      l->up = std::thread([this, l] { Up(*l); });
      l->down = std::thread([l] { Down(*l); });
      std::lock_guard<std::mutex> lock(mu_);
      links_.push_back(std::move(link));
    }
  }

  void Up(Link& l) {
    std::string m;
    while (ReadMessage(l.client, m)) {
      if (answer_ != Answer::kPass && IsInsert(m) && Marked(m)) {
        const std::string fake = FakeAnswer(Int32At(m, 4));
        ++faked_;
        std::lock_guard<std::mutex> lock(l.write_mu);
        if (!WriteAll(l.client, fake.data(), fake.size())) {
          break;
        }
      } else if (!WriteAll(l.server, m.data(), m.size())) {
        break;
      }
    }
    ::shutdown(l.server, SHUT_RDWR);
  }

  static void Down(Link& l) {
    std::string m;
    while (ReadMessage(l.server, m)) {
      std::lock_guard<std::mutex> lock(l.write_mu);
      if (!WriteAll(l.client, m.data(), m.size())) {
        break;
      }
    }
    ::shutdown(l.client, SHUT_RDWR);
  }

  std::string upstream_host_;
  int upstream_port_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Answer> answer_{Answer::kPass};
  std::atomic<int32_t> code_{0};
  std::atomic<int32_t> next_id_{1 << 30};
  std::atomic<int64_t> faked_{0};
  std::mutex marker_mu_;
  std::string marker_;
  std::thread accepter_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Link>> links_;
};

}  // namespace testsupport
