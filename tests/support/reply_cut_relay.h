#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP relay on 127.0.0.1 in front of a server, for a reply that never fully arrives: armed with
// a marker, the first connection whose outgoing bytes carry it passes them on whole, lets only
// `keep` bytes of the server's answer through (waiting for that answer, so the server has run
// what was sent) and is then closed at both ends. Or, for commands of two clients interleaved,
// it holds back the outgoing bytes that carry a marker until told to pass them. Every other byte
// passes untouched.
class ReplyCutRelay {
 public:
  explicit ReplyCutRelay(const std::string& upstream_address);  // "127.0.0.1:port"
  ReplyCutRelay(const ReplyCutRelay&) = delete;
  ReplyCutRelay& operator=(const ReplyCutRelay&) = delete;
  ~ReplyCutRelay();

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Cuts once, as above.
  void CutOnce(const std::string& marker, size_t keep);
  // The armed cut has happened.
  bool cut() const { return cut_.load(); }

  // Holds back, once, the first outgoing bytes that carry `marker` (with what came in the same
  // read), until Pass().
  void HoldOnce(const std::string& marker);
  // Waits up to `timeout` until bytes are held; true when they are.
  bool WaitHeld(std::chrono::milliseconds timeout);
  void Pass();

 private:
  void Accept();
  void Carry(int client, int server);

  int upstream_port_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::mutex mu_;
  std::string marker_;  // empty: not armed
  size_t keep_ = 0;
  std::string hold_marker_;  // empty: not armed
  bool held_ = false;
  bool passed_ = false;
  std::condition_variable hold_changed_;
  std::vector<std::thread> carriers_;
  std::thread acceptor_;
};

}  // namespace testsupport
