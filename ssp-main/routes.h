#pragma once

#include <string>
#include <vector>

#include "platform/http/router.h"

namespace sspmain {

struct Route {
  std::string path;
  std::string method;  // http::Router::kAnyMethod for every method
  http::Handler handler;
};

// The service's routes in the order they are tried.
std::vector<Route> RouteTable();

// A router holding RouteTable().
http::Router BuildRouter();

}  // namespace sspmain
