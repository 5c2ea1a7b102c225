#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linelog/line_logger.h"

namespace logger {

// The service log "sspdefault.log": `logger::Log.Println("Unable to connect to redis " + e);`
// Lines read "2006/01/02 15:04:05 file.cpp:42: operands joined by spaces".
extern linelog::LineLogger Log;

// Standard error with the date-and-time prefix alone.
extern linelog::LineLogger Stderr;

// Standard output with no prefix, one unbuffered write per line.
extern linelog::LineLogger Stdout;

// A text from a caller, a DSP or a server as a log line shows it (linelog::ShownText): control
// characters replaced, cut at the log_shown_bytes setting.
std::string Shown(std::string_view text);

// One line in the service log, with the location of the call, and the same on standard error.
void LogAndStderr(const linelog::Operand& line);

// The service log's initialiser: the command-line check, then the file is opened. Returns the
// text for standard error when start-up must stop; the caller then exits with status 2.
std::optional<std::string> Init(const std::vector<std::string>& args);

}  // namespace logger
