#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// A redis-server of the test's own on a free 127.0.0.1 port, stopped when this goes away.
class RedisServer {
 public:
  // Starts the server and waits until it answers; `extra_args` are appended as single words.
  // `port` 0 picks a free port; another value (a restart on the same port) is used as it is.
  explicit RedisServer(const std::string& extra_args = "", int port = 0);
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;
  ~RedisServer();

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  void Stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The Redis the suite shares: SSP_REDIS_ADDRESS when the test scripts set it, otherwise one
// private server started on first use and kept for the rest of the test process.
std::string SharedRedisAddress();

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

}  // namespace testsupport
