/*
 * The sink sits in an atomic pointer, so a message logged from any thread sees the last sink set,
 * or none.
 */
#include "platform/http/error_log.h"

#include <atomic>

namespace http {
namespace {

std::atomic<ErrorSink> error_sink{nullptr};

}  // namespace

void SetErrorLog(ErrorSink sink) { error_sink.store(sink); }

void LogError(std::string_view message) {
  if (ErrorSink sink = error_sink.load()) {
    sink(message);
  }
}

}  // namespace http
