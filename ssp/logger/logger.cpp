/*
 * Defines the process-wide loggers and their helpers: Log starts with no descriptor (-1), so it
 * writes nothing until Init opens the service log file, while Stderr and Stdout write to
 * descriptors 2 and 1.
 */
#include "ssp/logger/logger.h"

#include "platform/linelog/log_file.h"
#include "platform/linelog/shown_text.h"
#include "platform/settings/settings.h"

namespace logger {

using linelog::LineLogger;

constinit LineLogger Log(LineLogger::kDate | LineLogger::kTime | LineLogger::kShortFile, -1);
constinit LineLogger Stderr(LineLogger::kDate | LineLogger::kTime, 2);
constinit LineLogger Stdout(0, 1);

std::string Shown(std::string_view text) {
  const int64_t bytes = settings::Get().log_shown_bytes;
  // A zero or negative setting is passed to ShownText as 0.
  return linelog::ShownText(text, bytes > 0 ? static_cast<size_t>(bytes) : 0);
}

void LogAndStderr(const linelog::Operand& line) {
  Log.Output(line.where, line.text);
  Stderr.Output(line.where, line.text);
}

std::optional<std::string> Init(const std::vector<std::string>& args) {
  const settings::Settings& values = settings::Get();
  // Init only forwards the settings' folder choices, the file name and the arguments; OpenLogFile
  // does the checking and opening.
  return linelog::OpenLogFile(Log, {values.workspace_env_name, values.home_fallback_folder},
                              "sspdefault.log", args);
}

}  // namespace logger
