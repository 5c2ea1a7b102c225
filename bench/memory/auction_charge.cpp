// The heap each ad request builds through the service, from the door to the end of its auction,
// against what it was charged of the body budget.
//
// Each shape is posted as the server hands a request to the ad request handler: its body charged
// to a reservation of a body budget set as the service sets it, then sspmain::processRequest (the
// door, validation, the real auction with its builders and event savers), its win records stored
// as a serving thread stores them, and the background work waited for. The DSPs are served by a
// child process on a loopback port. The shapes (shapes.h) fill every list member of the ad
// request records and of the 2.5 and 3.0 answer records with its cheapest entries, beside the
// largest shapes of real requests. A counting allocator gives the peak heap of each; the charge
// is what the request's reservation holds at the end.
//
// Prints one line per shape: the answer's status, the peak, the charge and the peak as a share of
// the charge; exits 1 when a request the door took built more than three quarters of its charge.
// The events go to Redis database 13 of SSP_REDIS_ADDRESS, emptied after each shape.
//
//   bench_auction_charge [--check] [--only TEXT]
//     --check   every shape but the full-size ones of the ad request's lists (for CI)
//     --only    the shapes whose name holds TEXT

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "bench/memory/answering_dsp.h"
#include "bench/memory/counting_heap.h"
#include "bench/memory/shapes.h"
#include "platform/executor/after_answer.h"
#include "platform/executor/executor.h"
#include "platform/http/body_budget.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/settings/settings.h"
#include "ssp-main/ssp_request.h"
#include "ssp/redisClient/connection.h"
#include "ssp/redisClient/redis_client.h"

namespace {

constexpr const char* kRedisDb = "13";
constexpr double kMostShare = 0.75;

struct Outcome {
  std::string verdict;  // the status and the start of the answer
  bool past_door = false;
  std::int64_t peak = 0;
  std::uint64_t charge = 0;
  bool ceiling = false;  // the heap reached the whole budget and was refused
  double seconds = 0;
};

// The door refuses with 503, or with 400 and a "Request Error" message; validation with 400 and
// a message of its own.
bool RefusedAtTheDoor(const http::ResponseWriter& w) {
  return w.Status() == 503 ||
         (w.Status() == 400 && w.Body().find("\"Request Error") != std::string::npos);
}

Outcome Post(std::string body, const settings::Settings& limits) {
  Outcome out;
  http::BodyBudget budget;
  budget.SetLimit(static_cast<std::uint64_t>(limits.http_body_budget_bytes));
  budget.SetMultiple(static_cast<std::uint64_t>(limits.http_body_handling_multiple));
  http::BodyReservation held(&budget);
  // The server charges the body from its head, before the handler runs.
  if (!held.GrowTo(body.size())) {
    out.verdict = "503 (body budget)";
    return out;
  }
  http::Request r;
  r.method = "POST";
  r.target = r.path = r.raw_path = "/ssp_request";
  r.body = std::move(body);
  r.body_held = &held;
  const auto started = std::chrono::steady_clock::now();
  // Nothing one request builds may pass the whole budget: past it, it is refused.
  countingheap::StartWindow(limits.http_body_budget_bytes);
  {
    http::ResponseWriter w;
    {
      executor::AfterAnswer after_answer;  // as on a thread serving requests
      try {
        sspmain::processRequest(w, r);
      } catch (const std::bad_alloc&) {
        out.verdict = "bad_alloc";
      }
      after_answer.Run();
    }
    executor::Background().Drain(std::chrono::seconds(60));
    if (out.verdict.empty()) {
      std::string text = w.Body().substr(0, 40);
      std::replace(text.begin(), text.end(), '\n', ' ');
      out.verdict = std::to_string(w.Status()) + " " + text;
      out.past_door = !RefusedAtTheDoor(w);
    } else {
      out.past_door = true;
    }
    out.charge = budget.InUse();
  }
  const countingheap::Window window = countingheap::EndWindow();
  out.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  out.peak = window.peak;
  out.ceiling = window.refused;
  return out;
}

// Empties the bench's Redis database: each shape's events would otherwise pile up.
bool EmptyRedis(const settings::Settings& limits) {
  auto dialled = redisClient::Connection::Dial(redisClient::ParseAddress(limits.redis_address),
                                               std::chrono::seconds(5), std::chrono::seconds(30));
  auto* conn = std::get_if<redisClient::Connection>(&dialled);
  if (conn == nullptr) {
    return false;
  }
  return !redisClient::ErrorOf(conn->Command({"SELECT", kRedisDb})) &&
         !redisClient::ErrorOf(conn->Command({"FLUSHDB"}));
}

std::string Mb(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1e6);
  return text;
}

// The table goes to the standard output the bench was given; the service's own lines there
// (every bid request and answer) go nowhere.
FILE* TakeStdout() {
  std::fflush(stdout);
  const int table = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (table < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) {
    return stdout;
  }
  close(null);
  FILE* out = fdopen(table, "w");
  return out != nullptr ? out : stdout;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_auction_charge [--check] [--only TEXT]\n");
      return 2;
    }
  }
  if (std::getenv("SSP_REDIS_ADDRESS") == nullptr) {
    std::fprintf(stderr, "bench_auction_charge: SSP_REDIS_ADDRESS names no Redis to store the "
                         "auction's events in\n");
    return 2;
  }
  setenv("SSP_REDIS_DB", kRedisDb, 1);
  const settings::Settings& limits = settings::Get();

  std::vector<shapes::Shape> all = shapes::RequestShapes(limits);
  for (shapes::Shape& shape : shapes::AnswerShapes(limits, all.size())) {
    all.push_back(std::move(shape));
  }
  // Forked before any thread of the service starts.
  const AnsweringDsp dsp(all);
  if (!dsp.Url()) {
    std::fprintf(stderr, "bench_auction_charge: the DSP process did not start\n");
    return 2;
  }
  FILE* table = TakeStdout();
  redisClient::Initialize();
  if (!EmptyRedis(limits)) {
    std::fprintf(stderr, "bench_auction_charge: no Redis at %s\n", limits.redis_address.c_str());
    return 2;
  }

  std::fprintf(table, "%-70s %8s %-26s %9s %9s %6s %6s\n", "shape", "body", "answer", "built MB",
               "charge MB", "share", "s");
  double worst = 0;
  std::vector<std::string> over;
  for (const shapes::Shape& shape : all) {
    if ((check && !shape.checked) ||
        (!only.empty() && shape.name.find(only) == std::string::npos)) {
      continue;
    }
    std::string body = shape.request(*dsp.Url());
    const size_t size = body.size();
    const Outcome o = Post(std::move(body), limits);
    EmptyRedis(limits);
    const double share =
        o.charge > 0 ? static_cast<double>(o.peak) / static_cast<double>(o.charge) : 0;
    if (o.past_door) {
      worst = std::max(worst, o.ceiling ? 1e9 : share);
      if (o.ceiling || share > kMostShare) {
        over.push_back(shape.name);
      }
    }
    std::fprintf(table, "%-70s %8zu %-26s %9s %9s %5.0f%% %6.2f%s\n", shape.name.c_str(), size,
                 o.verdict.substr(0, 26).c_str(), Mb(static_cast<double>(o.peak)).c_str(),
                 Mb(static_cast<double>(o.charge)).c_str(), share * 100, o.seconds,
                 o.ceiling ? "  (reached the whole budget)" : "");
    std::fflush(table);
  }
  for (const std::string& name : over) {
    std::fprintf(table, "built more than %.0f%% of its charge: %s\n", kMostShare * 100,
                 name.c_str());
  }
  std::fprintf(table, "worst share of the charge among requests past the door: %.0f%% (at most "
                      "%.0f%% passes)\n",
               std::min(worst, 99.99) * 100, kMostShare * 100);
  std::fflush(table);
  return over.empty() ? 0 : 1;
}
