// The orderly stop of the real binary under load: a private Redis, a mock DSP that bids on every
// auction, clients on keep-alive connections, then SIGTERM or SIGINT.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

using std::chrono::milliseconds;
using testsupport::CannedAnswer;

constexpr int kClients = 16;
constexpr int kAuctionsPerClient = 50;

// What the clients saw.
struct Load {
  std::atomic<int> answered{0};
  std::atomic<int> wins{0};             // answers holding an ad
  std::atomic<int> closing_answers{0};  // answered with "Connection: close": during the stop
  std::atomic<int> other_statuses{0};   // answers that were not 200
};

class Stop : public ::testing::Test {
 protected:
  void StartService(std::map<std::string, std::optional<std::string>> env = {}) {
    testsupport::ServiceOptions options;
    options.env = std::move(env);
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  void Bid(milliseconds delay = milliseconds(0)) {
    CannedAnswer bid;
    bid.body = R"({"id":"resp","cur":"USD","seatbid":[{"seat":"s","bid":[)"
               R"({"id":"b","impid":"1","price":1.5,"adid":"a","adm":"<b>ad</b>"}]}]})";
    bid.delay = delay;
    dsp_.Answer("/bid", bid);
  }

  std::string AdRequest(const std::string& id, int tmax = 5000) const {
    return R"({"id":")" + id + R"(","tmax":)" + std::to_string(tmax) +
           R"(,"imp":[{"id":"1","banner":{"w":300,"h":250}}],"site":{"id":"77"},)"
           R"("dsp":[{"id":3,"ver":"2.5","ping_url":")" +
           dsp_.Url("/bid") + R"(","at":1,"cur":["USD"]}]})";
  }

  // Each client sends its auctions one after another on one keep-alive connection until it has
  // sent `per_client` or the connection ends.
  void RunClients(Load& load, int per_client) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([&, c] {
        testsupport::HttpConnection conn(service_->port());
        for (int i = 0; i < per_client; ++i) {
          auto answer = conn.Send("POST", "/ssp_request",
                                  AdRequest("s-" + std::to_string(c) + "-" + std::to_string(i)));
          if (!answer) {
            return;  // closed by the stop before this request was read
          }
          ++load.answered;
          if (answer->status != 200) {
            ++load.other_statuses;
          }
          if (answer->body.find("\"burl\":\"") != std::string::npos) {
            ++load.wins;
          }
          if (answer->Header("Connection").value_or("") == "close") {
            ++load.closing_answers;
            return;
          }
        }
      });
    }
    for (std::thread& t : clients) {
      t.join();
    }
  }

  int WinsInRedis() {
    testsupport::RawRedis raw(redis_.address());
    int n = 0;
    for (const std::string& key : raw.Do({"KEYS", "mongo_win*"}).Texts()) {
      n += static_cast<int>(raw.Do({"LLEN", key}).integer);
    }
    return n;
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(Stop, RightAfterTheLastAnswerEveryWinIsInRedisAndTheExitIsClean) {
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    testsupport::RawRedis(redis_.address()).Do({"FLUSHALL"});
    Bid();
    StartService();
    Load load;
    RunClients(load, kAuctionsPerClient);
    ASSERT_EQ(load.answered.load(), kClients * kAuctionsPerClient);
    ASSERT_EQ(load.wins.load(), kClients * kAuctionsPerClient);
    EXPECT_EQ(service_->Stop(signal), 0) << service_->Stderr();
    const int lost = load.wins.load() - WinsInRedis();
    RecordProperty("wins_lost_" + name, std::to_string(lost));
    EXPECT_EQ(lost, 0) << "of " << load.wins.load();
    for (const std::string& text : {service_->ServiceLog(), service_->Stderr()}) {
      EXPECT_NE(text.find("Stopping on " + name + ": finishing the requests in flight\n"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find(" Stopped\n"), std::string::npos) << text;
      // Each step between, in its order.
      size_t at = text.find("Stopping on " + name);
      for (const char* step : {" Stop: the requests in flight were answered\n",
                               " Stop: the background pushes were sent\n",
                               " Stop: the job runs ended\n",
                               " Stop: the idle Redis connections were closed\n", " Stopped\n"}) {
        at = text.find(step, at == std::string::npos ? at : at + 1);
        EXPECT_NE(at, std::string::npos) << step << " in its order, in:\n" << text;
      }
    }
  }
}

TEST_F(Stop, MidLoadTheAuctionsInFlightAreAnsweredAndTheirWinsKept) {
  Bid(milliseconds(200));  // every client's auction waits at the DSP for a while
  StartService();
  Load load;
  std::thread clients([&] { RunClients(load, kAuctionsPerClient); });
  // Stopped while auctions are at the DSP, well before the load ends.
  ASSERT_TRUE(dsp_.WaitForRequests(3 * kClients, std::chrono::seconds(30)));
  service_->Signal(SIGTERM);
  clients.join();
  EXPECT_EQ(service_->WaitForExit(std::chrono::seconds(30)), 0) << service_->Stderr();

  RecordProperty("auctions_at_the_dsp", std::to_string(dsp_.RequestCount()));
  RecordProperty("answered", std::to_string(load.answered.load()));
  RecordProperty("answered_during_the_stop", std::to_string(load.closing_answers.load()));
  // Every auction that reached the DSP was answered; those the stop caught told the client so.
  EXPECT_EQ(static_cast<size_t>(load.answered.load()), dsp_.RequestCount());
  EXPECT_LT(load.answered.load(), kClients * kAuctionsPerClient);
  EXPECT_GT(load.closing_answers.load(), 0);
  EXPECT_EQ(load.other_statuses.load(), 0);
  EXPECT_EQ(WinsInRedis(), load.wins.load());
  EXPECT_FALSE(service_->Call("GET", "/").has_value()) << "no longer accepting";
}

TEST_F(Stop, RequestsPastTheBoundAreCutAndASecondSignalExitsAtOnce) {
  Bid(milliseconds(60000));  // a DSP that keeps every auction waiting
  struct Case {
    const char* name;
    bool second_signal;
    int exit_status;
    const char* line;
  };
  for (const Case& c : {Case{"bound", false, 0, "Stop: requests still running after 300 ms"},
                        Case{"second signal", true, 1, "SIGTERM again: exiting at once"}}) {
    SCOPED_TRACE(c.name);
    StartService({{"SSP_STOP_TIMEOUT_MS", c.second_signal ? "60000" : "300"}});
    const size_t before = dsp_.RequestCount();
    std::thread waiting([&] { service_->Call("POST", "/ssp_request", AdRequest("w", 30000)); });
    ASSERT_TRUE(dsp_.WaitForRequests(before + 1, std::chrono::seconds(30)));
    const auto start = std::chrono::steady_clock::now();
    service_->Signal(SIGTERM);
    if (c.second_signal) {
      // Taken one by one: a second signal sent before the first was taken would merge with it.
      ASSERT_TRUE(service_->WaitForStderr("Stopping on SIGTERM", std::chrono::seconds(20)));
      service_->Signal(SIGTERM);
    }
    EXPECT_EQ(service_->WaitForExit(std::chrono::seconds(20)), c.exit_status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(service_->Stderr().find(c.line), std::string::npos) << service_->Stderr();
    waiting.join();
  }
}

}  // namespace
