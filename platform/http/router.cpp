/*
 * Sends a request to the first route, in the order added, whose path equals the request path up to
 * one trailing slash. Serve first compares the path with its CleanPath form and answers 301 when
 * they differ. It then scans the routes, remembering any path match whose method is wrong, so that
 * 405 is sent only if no later route takes the request.
 */
#include "platform/http/router.h"

#include "platform/encoding/query_escape.h"

namespace http {
namespace {

// The raw query is appended unchanged: "/a" with raw_query "x=1" becomes "/a?x=1". An empty query
// adds no '?'.
std::string WithQuery(std::string location, const Request& request) {
  if (!request.raw_query.empty()) {
    location += '?';
    location += request.raw_query;
  }
  return location;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view WithoutTrailingSlash(std::string_view path) {
  // The size check keeps the root as it is: "/a/" becomes "/a", and "/" stays "/".
  if (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

void Router::Handle(std::string path, std::string method, Handler handler) {
  routes_.push_back(Route{std::move(path), std::move(method), std::move(handler)});
}

void Redirect(ResponseWriter& w, const Request& request, const std::string& location, int status) {
  bool had_type = w.Header().Has("Content-Type");
  w.Header().Set("Location", location);
  // had_type is read before anything is set. A type the handler already chose therefore keeps its
  // header and gets no HTML body.
  if (!had_type && (request.method == "GET" || request.method == "HEAD")) {
    w.Header().Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (!had_type && request.method == "GET") {
    w.Write("<a href=\"" + HtmlEscape(location) + "\">" + std::string(StatusText(status)) +
            "</a>.\n\n\n");
  }
}

void Router::Serve(ResponseWriter& w, const Request& request) const {
  std::string cleaned = CleanPath(request.path);
  if (cleaned != request.path) {
    w.Header().Set("Location", WithQuery(encoding::EscapePath(cleaned), request));
    w.WriteHeader(301);
    return;
  }
  bool method_mismatch = false;
  std::string_view wanted = WithoutTrailingSlash(request.path);
  for (const Route& route : routes_) {
    if (WithoutTrailingSlash(route.path) != wanted) {
      continue;
    }
    if (!route.method.empty() && route.method != request.method) {
      method_mismatch = true;
      continue;
    }
    // The method matched, but the spelling differs by the slash. For example, request "/a/"
    // against route "/a" is redirected instead of running the handler.
    if (route.path != request.path) {
      Redirect(w, request, WithQuery(encoding::EscapePath(route.path), request), 301);
      return;
    }
    route.handler(w, request);
    return;
  }
  if (method_mismatch) {
    w.WriteHeader(405);
    return;
  }
  Error(w, "404 page not found", 404);
}

}  // namespace http
