#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>

#include "platform/linelog/operand_text.h"

namespace linelog {

// One operand of a log call, already in text form. It also records where the call was written,
// so `Println` needs no macro to know its caller's file and line.
struct Operand {
  template <class T>
  Operand(const T& value, std::source_location where = std::source_location::current())
      : text(ToText(value)), where(where) {}

  std::string text;
  std::source_location where;
};

// A process-wide line logger: each line is built whole and written whole, so lines of concurrent
// writers never mix. The lock is never held across a write: a line logged while another thread
// writes is queued, and that thread writes it next, in order, with whatever else queued meanwhile.
// Only when the queue has grown past kQueueLimit does a caller wait for the writer.
class LineLogger {
 public:
  enum Flag : unsigned { kDate = 1, kTime = 2, kShortFile = 4 };

  constexpr LineLogger(unsigned flags, int fd) : flags_(flags), fd_(fd) {}
  LineLogger(const LineLogger&) = delete;
  LineLogger& operator=(const LineLogger&) = delete;

  // Points the logger at an open descriptor; done once during start-up.
  void SetFile(int fd) { fd_.store(fd); }
  int File() const { return fd_.load(); }

  // Writes the operands joined by single spaces as one line. A failed write is ignored.
  template <class... Rest>
  void Println(Operand first, const Rest&... rest) {
    std::string message = std::move(first.text);
    ((message += ' ', message += ToText(rest)), ...);
    Output(first.where, message);
  }
  void Println(std::source_location where = std::source_location::current()) { Output(where, ""); }

  // Writes `message` with this logger's prefix and a line end.
  void Output(const std::source_location& where, std::string_view message);

 private:
  static constexpr std::size_t kQueueLimit = 1 << 20;

  void WriteQueued(std::unique_lock<std::mutex>& lock, std::string batch);

  const unsigned flags_;
  std::atomic<int> fd_;
  std::mutex mutex_;        // guards writing_ and queued_
  std::mutex write_mutex_;  // held by the writing thread until the queue is empty
  bool writing_ = false;
  // Lines waiting for the writing thread; made on first use and never freed, so that the logger
  // stays trivially destructible and usable while the process exits.
  std::string* queued_ = nullptr;
};

}  // namespace linelog
