#pragma once

#include <string>
#include <vector>

#include "platform/http/response_writer.h"

namespace http {

// Exact-path request router. Routes are tried in the order they were added and match on the
// decoded path; the method must be equal exactly (empty means any method).
// - A path not in clean form ("//", "." or ".." elements) is answered 301 to its cleaned form,
//   query kept, before any route is tried.
// - A path that differs from a route only by one trailing "/" is answered 301 to the route's
//   form when the method matches (a GET also gets a short HTML body linking there).
// - A path some route has, asked with another method: 405, empty body.
// - Any other path: 404 "404 page not found".
class Router {
 public:
  static constexpr const char* kAnyMethod = "";

  void Handle(std::string path, std::string method, Handler handler);

  void Serve(ResponseWriter& w, const Request& request) const;
  void operator()(ResponseWriter& w, const Request& request) const { Serve(w, request); }

 private:
  struct Route {
    std::string path;
    std::string method;
    Handler handler;
  };
  std::vector<Route> routes_;
};

// Sends a redirect to `location` as a browser-friendly 301/302/...: Location header, and for
// GET a short HTML body that links to it.
void Redirect(ResponseWriter& w, const Request& request, const std::string& location, int status);

}  // namespace http
