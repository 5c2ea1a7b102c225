#include "ssp-main/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http/error_log.h"
#include "platform/http/server.h"
#include "platform/json/dom.h"
#include "platform/settings/settings.h"
#include "ssp-main/jobs/cron.h"
#include "ssp-main/routes.h"
#include "ssp-main/server_options.h"
#include "ssp-main/stop.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_savers.h"
#include "ssp/redisClient/redis_client.h"
#include "ssp/validate/door.h"
#include "zulogger/zulogger.h"

namespace sspmain {
namespace {

constexpr int kStartupFailure = 2;

int Fail(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  return kStartupFailure;
}

// The steps that run before the main routine, each complete before the next. A step that
// cannot go on returns the text for standard error.
std::optional<std::string> InitializePackages(const std::vector<std::string>& args) {
  // The service log first of all: every later step may write to it.
  if (auto failure = logger::Init(args)) {
    return failure;
  }
  // A bound set outside the values it may take would be switched off or meaningless.
  if (const auto& refused = settings::OutOfRange(); !refused.empty()) {
    std::string lines;
    for (const std::string& line : refused) {
      lines += "settings: " + line + "\n";
    }
    return lines;
  }
  // Settings that contradict each other would let in requests the service cannot carry on.
  if (auto contradiction = validate::CheckDoorSettings(settings::Get())) {
    return *contradiction + "\n";
  }
  // The platform's own bounds, before any document is read.
  json::SetMaxDepth(static_cast<size_t>(settings::Get().json_max_depth));
  // The HTTP server's own faults go to standard error, dated like the other lines there.
  http::SetErrorLog([](std::string_view message) {
    logger::Stderr.Println(logger::Shown(message));
  });
  // The request model's validation errors: constants of their module, nothing to run.
  // The event store's Redis client (its first PING; a failure is logged only).
  mongoClient::Init();
  // The OpenRTB 2.5 and 3.0 error values: constants of their modules, nothing to run.
  if (auto failure = zulogger::Init(args)) {
    return failure;
  }
  // The main package's own Redis client replaces it in the shared handle (one more PING).
  redisClient::Initialize();
  return std::nullopt;
}

// Serves until a stop signal, then stops in order and ends the process. Returns only when
// listening fails.
int MainRoutine() {
  // The job schedule starts here, on a thread of its own, before anything else.
  std::thread(executeCronJob).detach();
  const settings::Settings& values = settings::Get();
  logger::LogAndStderr("Server started at " + values.public_base_url);
  http::Server server(BuildRouter(), ServerOptionsFrom(values));
  if (auto failure = server.Listen(values.listen_address)) {
    return Fail(*failure + "\n");
  }
  std::thread([&server] {
    if (auto failure = server.Serve()) {
      std::_Exit(Fail(*failure + "\n"));
    }
  }).detach();
  const int status = StopService(server, WaitForStopSignal());
  // Handlers and job runs the stop gave up on may still run: no destructors under them, the
  // server's included.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace

int Run(int argc, char** argv) {
  // A peer that goes away must cost one write, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  HoldStopSignals();
  std::vector<std::string> args(argv, argv + argc);
  if (auto failure = InitializePackages(args)) {
    return Fail(*failure);
  }
  return MainRoutine();
}

}  // namespace sspmain
