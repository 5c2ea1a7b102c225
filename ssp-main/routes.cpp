/*
 * Builds the service's route table and registers each route, in table order, on a new router.
 * Three of the paths come from the verification text in the settings.
 */
#include "ssp-main/routes.h"

#include "platform/settings/settings.h"
#include "ssp-main/home.h"
#include "ssp-main/notice_relays.h"
#include "ssp-main/ssp_request.h"
#include "ssp-main/vast_routes.h"

namespace sspmain {

std::vector<Route> RouteTable() {
  // The settings are read on every call. A text of "abc" gives the paths /abc.txt, /abc and
  // /abc.html followed by a tab.
  const std::string verification = "/" + settings::Get().verification_text;
  return {
      {"/", http::Router::kAnyMethod, home},
      {verification + ".txt", "GET", validataion},
      {verification, "GET", validataion},
      {verification + ".html\t", "GET", validataion},
      {"/ssp_request", "POST", processRequest},
      {"/win_notice", "GET", processWinnotice},
      {"/billing_notice", "GET", processBillingnotice},
      {"/loss_notice", "GET", processLossnotice},
      {"/vast_wrapper", "GET", processVastWrapper},
      {"/vast_tracking", "GET", processVastTracking},
  };
}

http::Router BuildRouter() {
  http::Router router;
  // Each route is moved out of the temporary table, which is not used again.
  for (Route& route : RouteTable()) {
    router.Handle(std::move(route.path), std::move(route.method), std::move(route.handler));
  }
  return router;
}

}  // namespace sspmain
