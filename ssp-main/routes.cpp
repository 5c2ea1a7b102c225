#include "ssp-main/routes.hpp"

#include "platform/settings/settings.hpp"
#include "ssp-main/home.hpp"
#include "ssp-main/ssp_request.h"

namespace sspmain {
namespace {

// Stands in for a handler whose module is not wired up yet.
void notBuiltYet(http::ResponseWriter& w, const http::Request&) {
  http::Error(w, "Not Implemented", 501);
}

}  // namespace

std::vector<Route> RouteTable() {
  const std::string verification = "/" + settings::Get().verification_text;
  return {
      {"/", http::Router::kAnyMethod, home},
      {verification + ".txt", "GET", validataion},
      {verification, "GET", validataion},
      {verification + ".html\t", "GET", validataion},
      {"/ssp_request", "POST", processRequest},
      {"/win_notice", "GET", notBuiltYet},       // processWinnotice
      {"/billing_notice", "GET", notBuiltYet},   // processBillingnotice
      {"/loss_notice", "GET", notBuiltYet},      // processLossnotice
      {"/vast_wrapper", "GET", notBuiltYet},     // processVastWrapper
      {"/vast_tracking", "GET", notBuiltYet},    // processVastTracking
  };
}

http::Router BuildRouter() {
  http::Router router;
  for (Route& route : RouteTable()) {
    router.Handle(std::move(route.path), std::move(route.method), std::move(route.handler));
  }
  return router;
}

}  // namespace sspmain
