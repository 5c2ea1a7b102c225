#pragma once

#include <string>

#include "platform/http/body_budget.h"
#include "platform/http/headers.h"
#include "platform/http/url.h"

namespace http {

// One incoming request as a handler sees it.
struct Request {
  std::string method;     // exactly as sent: "GET", "POST", ...
  std::string target;     // the request target as sent
  std::string path;       // decoded path ("%09" is a tab here)
  std::string raw_path;   // the path as sent, still escaped
  std::string raw_query;  // after the "?", undecoded
  Values query;           // ParseQuery(raw_query)
  Headers headers;
  std::string host;  // the Host header
  std::string body;
  std::string remote_address;  // "ip:port" of the peer
  int version = 11;            // 10 for HTTP/1.0, 11 for HTTP/1.1
  // What the body holds of the server's body budget until the handler returns; a handler that
  // builds more from the body than its bytes were charged for grows it first. None outside a
  // server.
  BodyReservation* body_held = nullptr;

  // The first value of a query key, percent-decoded; empty when absent.
  std::string QueryValue(std::string_view key) const { return query.Get(key); }
  // The first value of a header; empty when absent.
  std::string Header(std::string_view name) const { return headers.Get(name); }
};

}  // namespace http
