#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/linelog/line_logger.h"

namespace testsupport {

// Points one of the process's line loggers (logger::Log, zulogger::Log, ...) at a temporary
// file for the life of this object, so a test can read the lines it wrote.
class LogCapture {
 public:
  explicit LogCapture(linelog::LineLogger& log) : log_(log), saved_fd_(log.File()) {
    file_ = std::tmpfile();
    log_.SetFile(file_ != nullptr ? fileno(file_) : -1);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture() {
    log_.SetFile(saved_fd_);
    if (file_ != nullptr) {
      std::fclose(file_);
    }
  }

  // Everything written so far.
  std::string Text() const {
    if (file_ == nullptr) {
      return {};
    }
    const int fd = fileno(file_);
    std::string out;
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, at)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

 private:
  linelog::LineLogger& log_;
  int saved_fd_;
  std::FILE* file_ = nullptr;
};

// The lines of a text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end;
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

// The message of each line of a service-log text (what follows its "date time file:line: ").
inline std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(text)) {
    const size_t colon = line.find(": ", 20);
    out.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
  }
  return out;
}

}  // namespace testsupport
