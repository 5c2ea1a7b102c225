#include "ssp/logger/logger.h"

#include "platform/linelog/log_file.h"

namespace logger {

using linelog::LineLogger;

constinit LineLogger Log(LineLogger::kDate | LineLogger::kTime | LineLogger::kShortFile, -1);
constinit LineLogger Stderr(LineLogger::kDate | LineLogger::kTime, 2);
constinit LineLogger Stdout(0, 1);

void LogAndStderr(const linelog::Operand& line) {
  Log.Output(line.where, line.text);
  Stderr.Output(line.where, line.text);
}

std::optional<std::string> Init(const std::vector<std::string>& args) {
  return linelog::OpenLogFile(Log, "sspdefault.log", args);
}

}  // namespace logger
