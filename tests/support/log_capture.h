#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace testsupport
