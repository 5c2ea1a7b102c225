#pragma once

#include <string_view>

namespace http {

// Where the server writes its own faults (a handler that threw, a thread or a connection it could
// not take on): one message per call, without a line end. The process hands the sink over at
// start-up, before its first server starts; until then the messages are dropped.
using ErrorSink = void (*)(std::string_view message);

void SetErrorLog(ErrorSink sink);

// Hands `message` to the sink set last, if any.
void LogError(std::string_view message);

}  // namespace http
