/*
 * Relays TCP between loopback clients and an upstream port, one upstream connection and one
 * carrier thread per client. Bytes are copied both ways. Tests arm one-shot faults under mu_.
 * CutOnce truncates the reply that follows the first client data containing a marker, then closes
 * both sockets. HoldOnce stalls the chunk containing its marker until Pass or destruction;
 * WaitHeld reports when that point is reached. Every thread polls in 50 ms steps so it sees stop_.
 */
#include "tests/support/reply_cut_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

constexpr int kPollMs = 50;  // how soon a relay thread sees the stop

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ReplyCutRelay::ReplyCutRelay(const std::string& upstream_address) {
  // Only the text after the last colon is used; the relay always connects to 127.0.0.1. A
  // non-numeric port parses as 0.
  upstream_port_ = std::atoi(upstream_address.substr(upstream_address.rfind(':') + 1).c_str());
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr = Loopback(0);
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 64);
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

// stop_ is set under mu_ with a notify so a carrier parked in a hold wakes and exits.
ReplyCutRelay::~ReplyCutRelay() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    hold_changed_.notify_all();
  }
  // The acceptor is joined first because it appends to carriers_, which is iterated next.
  acceptor_.join();  // no carrier starts after this
  for (std::thread& t : carriers_) {
    t.join();
  }
  close(listener_);
}

void ReplyCutRelay::CutOnce(const std::string& marker, size_t keep) {
  std::lock_guard lock(mu_);
  marker_ = marker;
  keep_ = keep;
}

void ReplyCutRelay::HoldOnce(const std::string& marker) {
  std::lock_guard lock(mu_);
  hold_marker_ = marker;
  // Clearing both flags keeps a previous hold's Pass from releasing this one early.
  held_ = false;
  passed_ = false;
}

bool ReplyCutRelay::WaitHeld(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return hold_changed_.wait_for(lock, timeout, [this] { return held_; });
}

void ReplyCutRelay::Pass() {
  std::lock_guard lock(mu_);
  passed_ = true;
  hold_changed_.notify_all();
}

void ReplyCutRelay::Accept() {
  while (!stop_.load()) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) {
      continue;
    }
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) {
      continue;
    }
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = Loopback(upstream_port_);
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(server);
      close(client);
      continue;
    }
    std::lock_guard lock(mu_);
    carriers_.emplace_back([this, client, server] { Carry(client, server); });
  }
}

void ReplyCutRelay::Carry(int client, int server) {
  bool cutting = false;
  size_t allowance = 0;
  std::string seen;  // the outgoing bytes' end, for a marker split over two reads
  std::string held_seen;  // the same for the hold's marker
  char buf[65536];
  while (!stop_.load()) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (poll(p, 2, kPollMs) <= 0) {
      continue;
    }
    if (p[0].revents != 0) {
      const ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        break;
      }
      {
        std::unique_lock lock(mu_);
        if (!hold_marker_.empty()) {
          held_seen.append(buf, static_cast<size_t>(n));
          if (held_seen.find(hold_marker_) != std::string::npos) {
            hold_marker_.clear();
            held_ = true;
            hold_changed_.notify_all();
            // The wait releases mu_, so Pass can run. Until it does, this connection forwards
            // nothing in either direction, since one thread carries both.
            hold_changed_.wait(lock, [this] { return passed_ || stop_.load(); });
          } else if (held_seen.size() > hold_marker_.size()) {
            // Keeping only the last marker-length bytes lets a marker split across two reads still
            // match, at bounded memory.
            held_seen.erase(0, held_seen.size() - hold_marker_.size());
          }
        }
      }
      if (!SendAll(server, buf, static_cast<size_t>(n))) {
        break;
      }
      // The cut is armed after the chunk containing the marker is forwarded, so the request itself
      // reaches the server and only its reply is cut.
      if (!cutting) {
        seen.append(buf, static_cast<size_t>(n));
        std::lock_guard lock(mu_);
        if (!marker_.empty() && seen.find(marker_) != std::string::npos) {
          cutting = true;
          allowance = keep_;
          marker_.clear();
        } else if (seen.size() > marker_.size()) {
          seen.erase(0, seen.size() - marker_.size());
        }
      }
    }
    if (p[1].revents != 0) {
      const ssize_t n = recv(server, buf, sizeof buf, 0);
      if (n <= 0) {
        break;
      }
      // Example: with keep 3 and a server read of "$5\r\nhello\r\n" (11 bytes), the client
      // receives "$5\r". The allowance reaches 0, cut_ is set and both sockets close. With keep 0,
      // the first server read closes the connection and passes nothing.
      const size_t pass = cutting ? std::min(allowance, static_cast<size_t>(n))
                                  : static_cast<size_t>(n);
      if (!SendAll(client, buf, pass)) {
        break;
      }
      if (cutting && (allowance -= pass) == 0) {
        cut_ = true;
        break;
      }
    }
  }
  // Closing both sides is how the client observes the truncated reply ending.
  close(client);
  close(server);
}

}  // namespace testsupport
