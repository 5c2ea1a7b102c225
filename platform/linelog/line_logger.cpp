/*
 * Builds each log line with an optional local date, time and file:line prefix, then writes it to
 * the logger's descriptor. When another thread is writing, Output appends the line to the shared
 * queue. Otherwise the caller becomes the writer through WriteQueued, which drains the queue batch
 * by batch with mutex_ released during each write. write_mutex_ is held for the whole drain, so
 * callers stopped by a full queue can wait on it.
 */
#include "platform/linelog/line_logger.h"

#include <unistd.h>
#include <cerrno>
#include <ctime>

#include "platform/clock/local_time.h"

namespace linelog {
namespace {

void AppendTwoDigits(std::string& out, int value) {
  // The /10 %10 arithmetic keeps exactly two digits, with a leading zero below 10: 7 becomes 07.
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// With every flag set the prefix reads YYYY/MM/DD hh:mm:ss file.cc:42: followed by the message.
// Only the part after the last '/' of the file name is kept.
std::string Prefix(unsigned flags, const std::source_location& where) {
  std::string out;
  if (flags & (LineLogger::kDate | LineLogger::kTime)) {
    const std::tm local = wallclock::LocalTimeOf(std::time(nullptr));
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

// A failed write is dropped: logging never stops the caller.
void WriteAll(int fd, std::string_view rest) {
  if (fd < 0) {
    return;
  }
  while (!rest.empty()) {
    ssize_t written = ::write(fd, rest.data(), rest.size());
    // An interrupted write is retried. Any other failure, or a zero-byte write, drops the rest of
    // the batch.
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void LineLogger::Output(const std::source_location& where, std::string_view message) {
  std::string line = Prefix(flags_, where);
  line += message;
  line += '\n';
  std::unique_lock<std::mutex> lock(mutex_);
  // Taking and releasing write_mutex_ returns once the current writer has emptied the queue. The
  // loop checks again because another writer may have started meanwhile.
  while (writing_ && queued_ != nullptr && queued_->size() >= kQueueLimit) {
    // The descriptor is slower than the loggers: wait for it as a plain write would.
    lock.unlock();
    { std::lock_guard<std::mutex> drained(write_mutex_); }
    lock.lock();
  }
  if (writing_) {
    if (queued_ == nullptr) {
      queued_ = new std::string();
    }
    queued_->append(line);
    return;
  }
  WriteQueued(lock, std::move(line));
}

// Writes `batch`, then everything queued meanwhile, with the lock released around each write.
void LineLogger::WriteQueued(std::unique_lock<std::mutex>& lock, std::string batch) {
  // This is set before mutex_ is released, so other callers queue their lines instead of writing
  // at the same time.
  writing_ = true;
  std::lock_guard<std::mutex> holding(write_mutex_);
  while (!batch.empty()) {
    // The descriptor is read on each round, so a SetFile call takes effect with the next batch.
    const int fd = fd_.load();
    lock.unlock();
    WriteAll(fd, batch);
    batch.clear();
    lock.lock();
    if (queued_ != nullptr) {
      // The swap takes every queued line in one step and leaves the queue empty. If nothing was
      // queued, the batch stays empty and the loop ends.
      batch.swap(*queued_);
    }
  }
  writing_ = false;
}

}  // namespace linelog
