/*
 * Holds the database error log and opens it at start-up, using the same workspace lookup as the
 * service log.
 */
#include "zulogger/zulogger.h"

#include "platform/linelog/log_file.h"
#include "platform/settings/settings.h"

namespace zulogger {

using linelog::LineLogger;

constinit LineLogger Log(LineLogger::kDate | LineLogger::kTime | LineLogger::kShortFile, -1);

std::optional<std::string> Init(const std::vector<std::string>& args) {
  const settings::Settings& values = settings::Get();
  // The log file is found through the workspace variable, with the home fallback folder as the
  // second choice, and the command-line check runs on `args`.
  return linelog::OpenLogFile(Log, {values.workspace_env_name, values.home_fallback_folder},
                              "dspdefault.log", args);
}

}  // namespace zulogger
