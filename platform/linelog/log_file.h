#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linelog/line_logger.h"

namespace linelog {

// Base directory of the logs: the workspace variable's value when set and not empty, else the
// fallback folder under the home directory, else empty (the logs then sit under "/log/").
// Arguments are the raw variable values, nullptr when unset.
std::string LogBase(const char* workspace, const char* home, std::string_view fallback_folder);

// Where the logs of a process go.
struct LogPlace {
  std::string workspace_env_name;    // the variable that names the workspace root
  std::string home_fallback_folder;  // the folder under $HOME when that variable is unset or empty
};

// LogBase() of this process's environment, followed by "/log/" and `file_name`.
std::string LogPath(const LogPlace& place, std::string_view file_name);

// What both log initialisers do: the command-line check, then `file_name` is opened for
// appending (created with mode 0666, the directory is not created) and handed to `log`.
// Returns the text for standard error when start-up must stop (with exit status 2).
std::optional<std::string> OpenLogFile(LineLogger& log, const LogPlace& place,
                                       std::string_view file_name,
                                       const std::vector<std::string>& args);

}  // namespace linelog
