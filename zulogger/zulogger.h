#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linelog/line_logger.h"

namespace zulogger {

// The database error log "dspdefault.log", written by MySQL access only. Same line layout as
// the service log: `zulogger::Log.Println(error);`
extern linelog::LineLogger Log;

// The database error log's initialiser: the command-line check again, then the file is opened.
// Returns the text for standard error when start-up must stop with exit status 2.
std::optional<std::string> Init(const std::vector<std::string>& args);

}  // namespace zulogger
