#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/request.h"

namespace http {

// Collects a handler's answer; the server sends it once the handler returns.
class ResponseWriter {
 public:
  // The headers to send. Changes made after WriteHeader or the first Write have no effect.
  Headers& Header() { return header_; }
  // Sets the status; only the first call counts.
  void WriteHeader(int status);
  // Appends to the body; the first call without WriteHeader sends status 200.
  void Write(std::string_view bytes);

  bool HeaderWritten() const { return status_ != 0; }
  int Status() const { return status_; }
  // Headers as they stood when the status was written.
  const Headers& SentHeader() const { return sent_header_; }
  const std::string& Body() const { return body_; }

 private:
  Headers header_;
  Headers sent_header_;
  int status_ = 0;
  std::string body_;
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// The plain error answer: `status`, "Content-Type" "text/plain; charset=utf-8",
// "X-Content-Type-Options" "nosniff" and `text` followed by a line feed.
void Error(ResponseWriter& w, std::string_view text, int status);

// The server's refusal of a request it cannot serve (400, 413, 431, 501, 503): `status`,
// "Content-Type" "text/plain; charset=utf-8" and the status with its text as the body, e.g.
// "503 Service Unavailable". The server sends it for a request it refuses while reading it, and
// then closes the connection; a handler's refusal keeps it as the request asked.
void WriteRefusal(ResponseWriter& w, int status);

// The answer to a request whose handling the body budget cannot hold: the server's own refusal
// of a body the budget cannot take (503), so that a client sees one answer for both.
void RefuseOverBudget(ResponseWriter& w);

// "Not Found", "Moved Permanently", ...; empty for an unknown code.
std::string_view StatusText(int status);

// What goes on the wire for one answer.
struct CompletedResponse {
  int status = 200;
  Headers headers;
  std::string body;
  bool send_body = true;
};

// Fills in what a handler left out: status 200 when nothing was written, a content type
// sniffed from the body when none was set, Content-Length and Date; no body for HEAD or for a
// status that carries none.
CompletedResponse Complete(ResponseWriter& w, std::string_view method);

}  // namespace http
