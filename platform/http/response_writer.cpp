/*
 * Builds one answer in memory and then fixes what goes on the wire. A handler sets headers, status
 * and body through ResponseWriter. WriteHeader fixes the status once and copies the headers, so
 * later header changes are not sent. Write calls WriteHeader(200) first, so a body written without
 * a status goes out as 200. Complete reads that copy rather than the live headers. It drops the
 * body and Content-Length for 1xx, 204 and 304, sniffs a type for a non-empty body that has none,
 * sets Content-Length and Date, and clears the body for HEAD.
 */
#include "platform/http/response_writer.h"

#include <ctime>

#include "platform/http/sniff.h"

namespace http {
namespace {

// Statuses 100 to 199, 204 and 304 carry no body; for example 101 / 100 is 1, so 101 has none.
bool StatusAllowsBody(int status) { return !(status / 100 == 1 || status == 204 || status == 304); }

// gmtime_r gives UTC, so the fixed "GMT" in the format is accurate.
std::string HttpDate() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[64];
  size_t n = std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(buffer, n);
}

}  // namespace

void ResponseWriter::WriteHeader(int status) {
  // status_ 0 means no status yet. A later call keeps both the first status and the first header
  // copy.
  if (status_ != 0) {
    return;
  }
  status_ = status;
  // This copy is what Complete sends, so headers set after this point are dropped.
  sent_header_ = header_;
}

void ResponseWriter::Write(std::string_view bytes) {
  WriteHeader(200);
  body_.append(bytes);
}

void Error(ResponseWriter& w, std::string_view text, int status) {
  // A length set by the handler is removed here, and Complete sets it again from the body that is
  // actually held.
  w.Header().Del("Content-Length");
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(text);
  w.Write("\n");
}

void WriteRefusal(ResponseWriter& w, int status) {
  w.Header() = Headers();  // one set of headers, whatever the handler had set before
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  w.Write(std::to_string(status) + " " + std::string(StatusText(status)));
}

void RefuseOverBudget(ResponseWriter& w) { WriteRefusal(w, 503); }

std::string_view StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

CompletedResponse Complete(ResponseWriter& w, std::string_view method) {
  w.WriteHeader(200);
  // WriteHeader(200) takes effect only when the handler wrote nothing. send_body starts false only
  // for HEAD.
  CompletedResponse out{w.Status(), w.SentHeader(), w.Body(), method != "HEAD"};
  if (!StatusAllowsBody(out.status)) {
    out.body.clear();
    out.send_body = false;
    out.headers.Del("Content-Length");
  } else {
    // Only a non-empty body without a type gets a sniffed Content-Type; an empty 200 gets none.
    if (!out.body.empty() && !out.headers.Has("Content-Type")) {
      out.headers.Set("Content-Type", std::string(DetectContentType(out.body)));
    }
    // Set over any value the handler chose. For HEAD the length of the body is kept even though
    // the body itself is cleared below.
    out.headers.Set("Content-Length", std::to_string(out.body.size()));
  }
  if (!out.headers.Has("Date")) {
    out.headers.Set("Date", HttpDate());
  }
  if (!out.send_body) {
    out.body.clear();
  }
  return out;
}

}  // namespace http
