/*
 * Builds and writes LineLogger lines: the date, time and short file:line prefix are added as the
 * flags ask, then the whole line is written to the logger's descriptor under its mutex, so
 * concurrent lines do not interleave. A negative descriptor discards the line.
 */
#include "ssp/logger/line_logger.h"

#include <unistd.h>
#include <cerrno>
#include <ctime>

namespace logger {
namespace {

void AppendTwoDigits(std::string& out, int value) {
  // The extra % 10 keeps the tens digit within 0-9; 7 gives "07".
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

std::string Prefix(unsigned flags, const std::source_location& where) {
  std::string out;
  if (flags & (LineLogger::kDate | LineLogger::kTime)) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a caller-owned struct, unlike std::localtime's shared static buffer.
    localtime_r(&now, &local);
    if (flags & LineLogger::kDate) {
      out += std::to_string(local.tm_year + 1900);
      out += '/';
      AppendTwoDigits(out, local.tm_mon + 1);
      out += '/';
      AppendTwoDigits(out, local.tm_mday);
      out += ' ';
    }
    if (flags & LineLogger::kTime) {
      AppendTwoDigits(out, local.tm_hour);
      out += ':';
      AppendTwoDigits(out, local.tm_min);
      out += ':';
      AppendTwoDigits(out, local.tm_sec);
      out += ' ';
    }
  }
  if (flags & LineLogger::kShortFile) {
    std::string_view file = where.file_name();
    // Only the last path part is kept: "ssp/db/rows.cpp" prints as "rows.cpp:42: ".
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) {
      file.remove_prefix(slash + 1);
    }
    out += file;
    out += ':';
    out += std::to_string(where.line());
    out += ": ";
  }
  return out;
}

}  // namespace

void LineLogger::Output(const std::source_location& where, std::string_view message) {
  // The line is built before locking, so only the write is serialised.
  std::string line = Prefix(flags_, where);
  line += message;
  line += '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  int fd = fd_.load();
  if (fd < 0) {
    return;
  }
  std::string_view rest = line;
  // write may take part of the line; the loop resumes where it stopped, retries after EINTR, and
  // drops the rest on any other error or a zero write.
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

std::string DateTimePrefix() {
  // The location is never printed because kShortFile is not set.
  return Prefix(LineLogger::kDate | LineLogger::kTime, std::source_location::current());
}

}  // namespace logger
