// Many slow request bodies at once against the service binary: together they stay within the
// service's body budget, auctions are answered meanwhile, and the memory comes back afterwards.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kConnections = 2000;
constexpr size_t kBody = 1 << 20;
constexpr size_t kSent = kBody - 4096;  // most of the body, never all of it
constexpr long kMiB = 1024;             // in KiB, as /proc reports sizes

// The resident size of `pid` in KiB (VmRSS); 0 when it cannot be read.
long RssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

// Bytes the kernel holds for the sockets on local port `port` that their owner has not read yet.
long UnreadBytes(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  long unread = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const size_t colon = local.rfind(':');
    const size_t queue_colon = queues.find(':');
    if (colon != std::string::npos && queue_colon != std::string::npos &&
        std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
      unread += std::stol(queues.substr(queue_colon + 1), nullptr, 16);
    }
  }
  return unread;
}

// Both this process and the service (which inherits the limit) hold a descriptor per connection.
bool RaiseOpenFiles(rlim_t wanted) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) {
    return false;
  }
  if (files.rlim_cur >= wanted) {
    return true;
  }
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < wanted) {
    return false;
  }
  files.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
}

// A connection that announces a 1 MiB body and sends all of it but the last bytes, as fast as the
// service takes them.
class HeldBody {
 public:
  explicit HeldBody(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      done_ = true;
      return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~HeldBody() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  HeldBody(const HeldBody&) = delete;
  HeldBody& operator=(const HeldBody&) = delete;

  int fd() const { return fd_; }
  bool done() const { return done_; }
  bool sent_all() const { return sent_ == Wire().size(); }

  // Sends what the socket takes now; done once all is sent or the service closed the connection.
  void Pump() {
    const std::string& wire = Wire();
    while (!done_ && sent_ < wire.size()) {
      const ssize_t put = ::send(fd_, wire.data() + sent_, wire.size() - sent_, MSG_NOSIGNAL);
      if (put > 0) {
        sent_ += static_cast<size_t>(put);
      } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else if (put < 0 && errno != EINTR) {
        done_ = true;  // closed by the service
      }
    }
    done_ = true;
  }

  // What the service has answered so far, empty while it waits for the rest of the body.
  std::string Answered() {
    char buffer[256];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
  }

 private:
  static const std::string& Wire() {
    static const std::string wire =
        "POST /ssp_request HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) +
        "\r\n\r\n" + std::string(kSent, ' ');
    return wire;
  }

  int fd_ = -1;
  size_t sent_ = 0;
  bool done_ = false;
};

// Pumps every connection until each has sent its part or was closed; false when `give_up` passes
// first.
bool PumpAll(std::vector<std::unique_ptr<HeldBody>>& held, milliseconds give_up) {
  const auto until = Clock::now() + give_up;
  while (Clock::now() < until) {
    std::vector<pollfd> waiting;
    std::vector<HeldBody*> owners;
    for (auto& body : held) {
      if (!body->done()) {
        waiting.push_back({body->fd(), POLLOUT, 0});
        owners.push_back(body.get());
      }
    }
    if (waiting.empty()) {
      return true;
    }
    if (::poll(waiting.data(), waiting.size(), 100) < 0) {
      return false;
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].revents != 0) {
        owners[i]->Pump();
      }
    }
  }
  return false;
}

// Waits until the service has read everything the held connections sent it.
bool ServiceReadAll(int port, milliseconds give_up) {
  const auto until = Clock::now() + give_up;
  while (UnreadBytes(port) > 0) {
    if (Clock::now() > until) {
      return false;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

class BodyMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RaiseOpenFiles(3 * kConnections))
        << "needs " << 3 * kConnections << " open files (ulimit -n)";
    testsupport::CannedAnswer bid;
    bid.body = R"({"id":"a1","seatbid":[{"seat":"s","bid":[{"id":"b","impid":"1",)"
               R"("price":1.5,"adm":"<b>ad</b>"}]}]})";
    dsp_.Answer("/bid", bid);
    testsupport::ServiceOptions options;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    // Bodies that never reach a handler: counted as they are, not at the handling multiple.
    options.env["SSP_HTTP_BODY_HANDLING_MULTIPLE"] = "1";
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  // One auction with a bid; true when it was answered with the ad.
  bool Auctioned() {
    const std::string request =
        R"({"id":"r1","tmax":500,"imp":[{"id":"1","banner":{"w":300,"h":250}}],)"
        R"("site":{"id":"77"},"dsp":[{"id":7,"ver":"2.5","ping_url":")" +
        dsp_.Url("/bid") + R"(","at":1,"cur":["USD"]}]})";
    auto answer = service_->Call("POST", "/ssp_request", request);
    return answer && answer->status == 200 && answer->body.find("ad\\u003c/b") != std::string::npos;
  }
  bool Verified() {
    auto answer = service_->Call("GET", "/" + settings::Get().verification_text);
    return answer && answer->status == 200;
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(BodyMemoryTest, ThousandsOfHeldBodiesStayWithinTheBudgetWhileAuctionsGoOn) {
  const pid_t pid = service_->pid();
  const int port = service_->port();
  ASSERT_TRUE(Auctioned()) << service_->Stderr();
  ASSERT_TRUE(Verified());
  // One whole large body first, as a service that has run a while has seen: the allocator serves
  // large blocks from its heaps from then on, and keeps what it freed there.
  auto large = service_->Call("POST", "/ssp_request", std::string(kBody, ' '));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 400);
  const long start = RssKib(pid);

  std::vector<std::unique_ptr<HeldBody>> held;
  std::vector<long> rss;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kConnections / 2; ++i) {
      held.push_back(std::make_unique<HeldBody>(port));
    }
    ASSERT_TRUE(PumpAll(held, milliseconds(60000)));
    ASSERT_TRUE(ServiceReadAll(port, milliseconds(20000)));
    rss.push_back(RssKib(pid));
    EXPECT_LT(rss.back(), 600 * kMiB) << held.size() << " connections";
    EXPECT_TRUE(Auctioned()) << held.size() << " connections";
    EXPECT_TRUE(Verified()) << held.size() << " connections";
  }
  int waiting = 0;
  int refused = 0;
  for (auto& body : held) {
    const std::string answer = body->Answered();
    if (answer.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0) == 0) {
      ++refused;
    } else if (answer.empty() && body->sent_all()) {
      ++waiting;
    }
  }
  // The budget's large share holds 192 of them; the others were refused at their head.
  EXPECT_GT(waiting, 100);
  EXPECT_GT(refused, kConnections / 2);

  held.clear();
  // The service notices the closed connections in its own time: wait for the memory to come back.
  long after = RssKib(pid);
  for (auto until = Clock::now() + milliseconds(10000);
       after > start + 64 * kMiB && Clock::now() < until; after = RssKib(pid)) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_LT(after, start + 64 * kMiB);
  EXPECT_TRUE(Auctioned());
  std::printf(
      "service RSS: %ld MiB at the start, %ld MiB with %d held bodies, %ld MiB with %d, "
      "%ld MiB after they closed (%d held, %d refused)\n",
      start / kMiB, rss[0] / kMiB, kConnections / 2, rss[1] / kMiB, kConnections, after / kMiB,
      waiting, refused);
  EXPECT_FALSE(service_->WaitForExit(milliseconds(0)));
}

}  // namespace
