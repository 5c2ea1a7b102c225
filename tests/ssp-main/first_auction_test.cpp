// The README's first auction, run as the README tells it: the example ad request against the load
// bench's mock DSP, through the real service. What the README says of the answer holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/json.h"
#include "tests/support/service_process.h"

// Declared so that posix_spawn hands the test's own environment to the mock DSP.
extern char** environ;

namespace {

// Returns nullptr both when v is not an object and when the key is absent, so calls can be chained
// and passed straight to TextOf or NumberOf without checks in between.
const json::Value* Member(const json::Value& v, const std::string& key) {
  const auto* object = std::get_if<json::Value::Object>(&v.data);
  if (object == nullptr) {
    return nullptr;
  }
  auto at = object->find(key);
  return at == object->end() ? nullptr : &at->second;
}

// A missing or non-string member gives the empty string, so an absent "id" fails the comparison
// with a message instead of crashing the test.
std::string TextOf(const json::Value* v) {
  const auto* text = v != nullptr ? std::get_if<std::string>(&v->data) : nullptr;
  return text != nullptr ? *text : std::string();
}

// A missing or non-number member gives -1, which no expected price equals, so the comparison fails
// visibly.
double NumberOf(const json::Value* v) {
  const auto* number = v != nullptr ? std::get_if<double>(&v->data) : nullptr;
  return number != nullptr ? *number : -1;
}

// The bench's mock DSP on a port of its own, stopped with the test.
class BenchMockDsp {
 public:
  // Spawns the mock, sends its stderr to a log named after this test's pid, then polls that log
  // for the port the mock chose. Every failure leaves port_ at 0.
  BenchMockDsp() {
    log_ = testing::TempDir() + "first_auction_mock_dsp_" + std::to_string(getpid()) + ".log";
    const std::string answers = std::string(SSP_SOURCE_DIR) + "/bench/load/answers";
    // Port 0 lets the mock pick a free port, which is why the port is read back from its log.
    std::vector<std::string> args = {SSP_LOAD_MOCK_DSP_BINARY, "--port", "0", "--answers", answers};
    std::vector<char*> argv;
    // argv points into the buffers of args, so args must stay alive until posix_spawn has run;
    // data() gives the non-const char* that posix_spawn takes.
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is truncated on open, so only this run's "listening" line can be found.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn takes argv[0] as a path, not a name to look up. On failure pid_ becomes -1, the
    // poll loop is skipped, and the test's port assertion fails with the log.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // It says its port once it listens.
    const std::string said = "listening on 127.0.0.1:";
    // Up to 200 reads, 25 ms apart: about five seconds before giving up with port_ still 0.
    for (int i = 0; i < 200 && pid_ > 0 && port_ == 0; ++i) {
      const std::string text = testsupport::ReadFileText(log_);
      if (size_t at = text.find(said); at != std::string::npos) {
        port_ = std::atoi(text.c_str() + at + said.size());
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
  }
  BenchMockDsp(const BenchMockDsp&) = delete;
  BenchMockDsp& operator=(const BenchMockDsp&) = delete;
  // SIGTERM, then waitpid so the child is reaped before its log is removed.
  ~BenchMockDsp() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::remove(log_.c_str());
  }

  int port() const { return port_; }
  std::string Log() const { return testsupport::ReadFileText(log_); }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_;
};

TEST(FirstAuction, Dsp302WinsBothImpressionsAsTheReadmeSays) {
  BenchMockDsp dsp;
  // A port of 0 means the mock never reported that it listens; its log explains why.
  ASSERT_GT(dsp.port(), 0) << dsp.Log();
  testsupport::ServiceProcess service;
  ASSERT_TRUE(service.listening()) << service.Stderr();

  // The README's request names the mock at port 8601; this one listens where it could.
  std::string request =
      testsupport::ReadFileText(std::string(SSP_SOURCE_DIR) + "/bench/load/first_auction.json");
  ASSERT_FALSE(request.empty());
  const std::string readme_dsp = "127.0.0.1:8601";
  // Every occurrence of the mock's address in the example request is rewritten to the port this
  // mock actually got.
  for (size_t at = request.find(readme_dsp); at != std::string::npos;
       at = request.find(readme_dsp, at)) {
    request.replace(at, readme_dsp.size(), "127.0.0.1:" + std::to_string(dsp.port()));
  }

  const auto answer = service.Call("POST", "/ssp_request", request,
                                   {{"Content-Type", "application/json"}});
  ASSERT_TRUE(answer.has_value()) << service.Stderr();
  ASSERT_EQ(answer->status, 200) << answer->body;
  json::Value decoded;
  // Unmarshal returns a falsy value on success, so this asserts that the answer body is valid
  // JSON.
  ASSERT_FALSE(json::Unmarshal(answer->body, decoded)) << answer->body;
  const json::Value* ads = Member(decoded, "ads");
  ASSERT_NE(ads, nullptr) << answer->body;

  // DSP 302 (OpenRTB 3.0, the mock's "bench-30" answer) wins both, at its own bids.
  struct Win {
    std::string imp;
    double price;
  };
  // The expected winning price for each impression, matched against the "ads" member keyed by
  // impression id.
  for (const Win& w : {Win{"1", 1.55}, Win{"2", 0.91}}) {
    const json::Value* ad = Member(*ads, w.imp);
    ASSERT_NE(ad, nullptr) << w.imp << ": " << answer->body;
    EXPECT_EQ(TextOf(Member(*ad, "id")), "bench-30") << answer->body;
    EXPECT_EQ(TextOf(Member(*ad, "seat")), "seat-30") << answer->body;
    EXPECT_DOUBLE_EQ(NumberOf(Member(*ad, "price")), w.price) << answer->body;
    // The billing URL names the winning bidder by id, so the win is checked to belong to DSP 302
    // and not only to carry its ad.
    EXPECT_NE(TextOf(Member(*ad, "burl")).find("bidderid=302"), std::string::npos)
        << answer->body;
  }

  // What DSP 301 bid, as the README tells it: the mock's 2.5 answer.
  json::Value bids25;
  // The mock's 2.5 answer file is read directly, to show that its bids (1.42 and 0.87) are each
  // below the 3.0 bids that won (1.55 and 0.91).
  ASSERT_FALSE(json::Unmarshal(testsupport::ReadFileText(std::string(SSP_SOURCE_DIR) +
                                                         "/bench/load/answers/openrtb25.json"),
                               bids25));
  // Takes the bid array of the first seat in that file.
  const auto& seats = std::get<json::Value::Array>(Member(bids25, "seatbid")->data);
  const auto& bids = std::get<json::Value::Array>(Member(seats.at(0), "bid")->data);
  ASSERT_EQ(bids.size(), 2u);
  EXPECT_EQ(TextOf(Member(bids[0], "impid")), "1");
  EXPECT_DOUBLE_EQ(NumberOf(Member(bids[0], "price")), 1.42);
  EXPECT_EQ(TextOf(Member(bids[1], "impid")), "2");
  EXPECT_DOUBLE_EQ(NumberOf(Member(bids[1], "price")), 0.87);
}

}  // namespace
