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
// Prints one line per shape: the answer's status, the peak, the charge, the peak as a share of
// the charge and the seconds it took; exits 1 when a request the door took built more than three
// quarters of its charge. The events go to Redis database 15 of SSP_REDIS_ADDRESS, emptied after
// each shape. Shapes run a few at once, each in a process of its own.
//
//   bench_auction_charge [--check] [--only TEXT] [--jobs N]
//     --check   every shape but the full-size ones of the ad request's lists (for CI)
//     --only    the shapes whose name holds TEXT
//     --jobs    shapes run at once (4)

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/memory/answering_dsp.h"
#include "bench/memory/post_shape.h"
#include "bench/memory/shape_workers.h"
#include "bench/memory/shapes.h"
#include "platform/settings/settings.h"
#include "ssp/redisClient/redis_client.h"

namespace {

constexpr double kMostShare = 0.75;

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
  int jobs = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_auction_charge [--check] [--only TEXT] [--jobs N]\n");
      return 2;
    }
  }
  if (std::getenv("SSP_REDIS_ADDRESS") == nullptr) {
    std::fprintf(stderr, "bench_auction_charge: SSP_REDIS_ADDRESS names no Redis to store the "
                         "auction's events in\n");
    return 2;
  }
  setenv("SSP_REDIS_DB", postshape::kRedisDb, 1);
  const settings::Settings& limits = settings::Get();

  std::vector<shapes::Shape> all = shapes::RequestShapes(limits);
  for (shapes::Shape& shape : shapes::AnswerShapes(limits, all.size())) {
    all.push_back(std::move(shape));
  }
  std::vector<const shapes::Shape*> chosen;
  for (const shapes::Shape& shape : all) {
    if ((!check || shape.checked) &&
        (only.empty() || shape.name.find(only) != std::string::npos)) {
      chosen.push_back(&shape);
    }
  }
  // Forked before any thread of the service starts, like the workers.
  const AnsweringDsp dsp(all);
  if (!dsp.Url()) {
    std::fprintf(stderr, "bench_auction_charge: the DSP process did not start\n");
    return 2;
  }
  if (!postshape::EmptyRedis(limits)) {
    std::fprintf(stderr, "bench_auction_charge: no Redis at %s\n", limits.redis_address.c_str());
    return 2;
  }
  FILE* table = TakeStdout();
  const auto outcomes = shapeworkers::Run(
      chosen.size(), jobs,
      [] {
        redisClient::Initialize();
        return true;
      },
      [&](size_t at) {
        postshape::Outcome o = postshape::Post(chosen[at]->request(*dsp.Url()), limits);
        postshape::EmptyRedis(limits);
        return o;
      });

  std::fprintf(table, "%-70s %-26s %9s %9s %6s %6s\n", "shape", "answer", "built MB",
               "charge MB", "share", "s");
  double worst = 0;
  std::vector<std::string> over;
  for (size_t at = 0; at < chosen.size(); ++at) {
    const std::string& name = chosen[at]->name;
    if (!outcomes[at]) {
      over.push_back(name + " (its worker ended before it was measured)");
      continue;
    }
    const postshape::Outcome& o = *outcomes[at];
    const double share =
        o.charge > 0 ? static_cast<double>(o.peak) / static_cast<double>(o.charge) : 0;
    if (o.past_door) {
      worst = std::max(worst, o.ceiling ? 1e9 : share);
      if (o.ceiling || share > kMostShare) {
        over.push_back(name);
      }
    }
    std::fprintf(table, "%-70s %-26s %9s %9s %5.1f%% %6.2f%s\n", name.c_str(),
                 o.verdict.substr(0, 26).c_str(), Mb(static_cast<double>(o.peak)).c_str(),
                 Mb(static_cast<double>(o.charge)).c_str(), share * 100, o.seconds,
                 o.ceiling ? "  (reached the whole budget)" : "");
  }
  for (const std::string& name : over) {
    std::fprintf(table, "built more than %.0f%% of its charge: %s\n", kMostShare * 100,
                 name.c_str());
  }
  std::fprintf(table,
               "worst share of the charge among requests past the door: %.0f%% (at most %.0f%% "
               "passes)\n",
               std::min(worst, 99.99) * 100, kMostShare * 100);
  std::fflush(table);
  return over.empty() ? 0 : 1;
}
