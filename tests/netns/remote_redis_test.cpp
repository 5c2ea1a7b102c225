// Auctions under load against a Redis that behaves like one on another host. On loopback Linux
// reuses a closed connection's local port at once; towards another host the port stays taken
// for a minute (TIME_WAIT), so a client that dials per command runs out of ports and loses
// events. A private network namespace with net.ipv4.tcp_tw_reuse=0 gives this machine the
// remote behaviour; a small local port range makes running out show within a short load.
// The test binary moves itself into the namespace, so it holds this one test.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

constexpr int kClients = 8;
constexpr int kAuctionsPerClient = 150;
constexpr int kDspsPerAuction = 3;  // every one answers with bids

// Why the namespace could not be set up; empty when it was.
std::string EnterRemoteLikeNamespace() {
  if (geteuid() != 0) {
    return "needs root for a private network namespace";
  }
  if (unshare(CLONE_NEWNET) != 0) {
    return std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  const bool lo_up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                     (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
  if (fd >= 0) {
    close(fd);
  }
  if (!lo_up) {
    return std::string("cannot bring up lo in the namespace: ") + std::strerror(errno);
  }
  // /proc/sys/net shows the namespace of the thread that opens it: this one.
  for (auto [path, value] : {std::pair{"/proc/sys/net/ipv4/tcp_tw_reuse", "0"},
                             std::pair{"/proc/sys/net/ipv4/ip_local_port_range", "40000 40999"}}) {
    std::ofstream out(path);
    out << value << "\n";
    out.close();
    if (!out) {
      return std::string("cannot write ") + path;
    }
  }
  return "";
}

std::string FileText(const std::string& path) { return testsupport::ReadFileText(path); }

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// Every entry of every list whose name starts with `prefix`.
std::vector<std::string> Events(testsupport::RawRedis& raw, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& key : raw.Do({"KEYS", prefix + "*"}).Texts()) {
    for (std::string& entry : raw.Do({"LRANGE", key, "0", "-1"}).Texts()) {
      out.push_back(std::move(entry));
    }
  }
  return out;
}

// How often each value of member `key` occurs among the entries.
std::map<std::string, int> CountBy(const std::vector<std::string>& entries,
                                   const std::string& key) {
  const std::regex member("\"" + key + "\":\"([^\"]*)\"");
  std::map<std::string, int> out;
  for (const std::string& e : entries) {
    std::smatch m;
    out[std::regex_search(e, m, member) ? m[1].str() : "<none>"] += 1;
  }
  return out;
}

TEST(RemoteRedis, LoadLosesNoEvent) {
  const std::string why = EnterRemoteLikeNamespace();
  ASSERT_TRUE(why.empty()) << why;
  testsupport::RedisServer redis;
  ASSERT_TRUE(redis.running());
  testsupport::MockDsp dsp;
  const std::string answers = std::string(SSP_SOURCE_DIR) + "/bench/load/answers/";
  dsp.Answer("/dsp25", {200, FileText(answers + "openrtb25.json")});
  dsp.Answer("/dsp30", {200, FileText(answers + "openrtb30.json")});
  std::string ad_request = FileText(std::string(SSP_SOURCE_DIR) + "/bench/load/ad_request.json");
  ASSERT_FALSE(ad_request.empty());
  ad_request = Replaced(ad_request, "@DSP25_URL@", dsp.Url("/dsp25"));
  ad_request = Replaced(ad_request, "@DSP30_URL@", dsp.Url("/dsp30"));
  ad_request = Replaced(ad_request, "@DSP25GZ_URL@", dsp.Url("/dsp25"));
  const std::string kTemplateId = "bench-7d1e4a90-3b2c-4f5e-8a61-0c9d2e7f4b13";
  ASSERT_EQ(Count(ad_request, kTemplateId), 1u);

  testsupport::ServiceOptions options;
  const std::string closed = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  options.env["SSP_REDIS_ADDRESS"] = redis.address();
  options.env["SSP_MONGO_ADDRESS"] = closed;  // off the auction's path
  options.env["SSP_MYSQL_ADDRESS"] = closed;
  testsupport::ServiceProcess service(options);
  ASSERT_TRUE(service.listening()) << service.Stderr();
  testsupport::RawRedis raw(redis.address());  // dialled before the load can take every port

  std::atomic<int> failed_answers{0};
  std::atomic<size_t> wins{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      testsupport::HttpConnection conn(service.port());
      for (int i = 0; i < kAuctionsPerClient; ++i) {
        const std::string id = "ns-" + std::to_string(c) + "-" + std::to_string(i);
        auto answer = conn.Send("POST", "/ssp_request", Replaced(ad_request, kTemplateId, id));
        if (!answer || answer->status != 200) {
          ++failed_answers;
          continue;
        }
        wins += Count(answer->body, "\"burl\":\"");  // every winner carries a billing URL
      }
    });
  }
  for (std::thread& t : clients) {
    t.join();
  }
  ASSERT_EQ(failed_answers.load(), 0) << service.ServiceLog();
  constexpr int kAuctions = kClients * kAuctionsPerClient;
  ASSERT_GT(wins.load(), 0u);

  // Win records are stored beside the answer; the orderly stop pushes the last ones.
  ASSERT_EQ(service.Stop(SIGTERM), 0) << service.Stderr();
  const std::vector<std::string> win_events = Events(raw, "mongo_win");
  const std::string log = service.ServiceLog();
  EXPECT_EQ(Count(log, "not inserted"), 0u) << log.substr(0, 2000);
  EXPECT_EQ(win_events.size(), wins.load());

  const auto requests = CountBy(Events(raw, "mongo_request"), "requestId");
  const auto responses = CountBy(Events(raw, "mongo_response"), "requestid");
  EXPECT_EQ(requests.size(), static_cast<size_t>(kAuctions));
  EXPECT_EQ(responses.size(), static_cast<size_t>(kAuctions));
  int incomplete = 0;
  std::string examples;
  for (int c = 0; c < kClients; ++c) {
    for (int i = 0; i < kAuctionsPerClient; ++i) {
      const std::string id = "ns-" + std::to_string(c) + "-" + std::to_string(i);
      const auto req = requests.find(id);
      const auto res = responses.find(id);
      if (req == requests.end() || req->second != kDspsPerAuction || res == responses.end() ||
          res->second != kDspsPerAuction) {
        examples += ++incomplete <= 5 ? " " + id : "";
      }
    }
  }
  EXPECT_EQ(incomplete, 0) << "auctions without their " << kDspsPerAuction
                           << " request and response events, e.g." << examples;
}

}  // namespace
