#include "zulogger/zulogger.h"

#include "ssp/logger/log_file.h"

namespace zulogger {

constinit logger::LineLogger Log(logger::LineLogger::kDate | logger::LineLogger::kTime |
                                     logger::LineLogger::kShortFile,
                                 -1);

std::optional<std::string> Init(const std::vector<std::string>& args) {
  return logger::OpenLogFile(Log, "dspdefault.log", args);
}

}  // namespace zulogger
