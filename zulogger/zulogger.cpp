#include "zulogger/zulogger.h"

#include "platform/linelog/log_file.h"

namespace zulogger {

using linelog::LineLogger;

constinit LineLogger Log(LineLogger::kDate | LineLogger::kTime | LineLogger::kShortFile, -1);

std::optional<std::string> Init(const std::vector<std::string>& args) {
  return linelog::OpenLogFile(Log, "dspdefault.log", args);
}

}  // namespace zulogger
