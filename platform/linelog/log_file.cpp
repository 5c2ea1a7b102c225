/*
 * Chooses where a process's log file lives and opens it. LogPath takes the workspace variable, or
 * HOME plus a fallback folder, and appends /log/ and the file name. OpenLogFile computes that
 * path, runs the command-line check, and only then opens the file and hands the descriptor to the
 * logger. Failures come back as ready-made standard error text.
 */
#include "platform/linelog/log_file.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/linelog/command_line.h"
#include "platform/text/ascii.h"

namespace linelog {
namespace {

// Joins like a path library would: one separator, no "." or ".." elements, no trailing "/".
std::string JoinClean(std::string_view home, std::string_view folder) {
  // Normalisation resolves "." and ".." by text alone. With home /u/ and folder ./a/../b, the
  // result is /u/b.
  std::string joined = std::filesystem::path(std::string(home) + "/" + std::string(folder))
                           .lexically_normal()
                           .string();
  // A trailing separator left after normalisation is removed, unless the whole path is "/".
  while (joined.size() > 1 && joined.back() == '/') {
    joined.pop_back();
  }
  return joined;
}

std::string OpenError(const std::string& path, int error) {
  std::string reason = std::strerror(error);
  if (!reason.empty()) {
    // Only the first letter is lowered, so No such file or directory becomes no such file or
    // directory.
    reason[0] = ascii::ToLower(reason[0]);
  }
  return "open " + path + ": " + reason + "\n";
}

}  // namespace

std::string LogBase(const char* workspace, const char* home, std::string_view fallback_folder) {
  if (workspace != nullptr && *workspace != '\0') {
    return workspace;
  }
  if (home != nullptr && *home != '\0') {
    return JoinClean(home, fallback_folder);
  }
  return "";
}

std::string LogPath(const LogPlace& place, std::string_view file_name) {
  std::string base = LogBase(std::getenv(place.workspace_env_name.c_str()), std::getenv("HOME"),
                             place.home_fallback_folder);
  return base + "/log/" + std::string(file_name);
}

std::optional<std::string> OpenLogFile(LineLogger& log, const LogPlace& place,
                                       std::string_view file_name,
                                       const std::vector<std::string>& args) {
  std::string path = LogPath(place, file_name);
  if (auto rejected = CheckCommandLine(args)) {
    return rejected;
  }
  // O_APPEND places each write at the end of the file even when other processes share it. Mode
  // 0666 is further reduced by the process umask.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    return OpenError(path, errno);
  }
  log.SetFile(fd);
  return std::nullopt;
}

}  // namespace linelog
