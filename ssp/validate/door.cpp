#include "ssp/validate/door.h"

namespace validate {

std::optional<std::string> CheckDoor(const customapi::CustomRequest& req, std::size_t depth,
                                     const settings::Settings& limits) {
  // Its bid requests travel inside the auction's events, which MongoDB must be able to store.
  if (static_cast<std::int64_t>(depth) > limits.ad_request_max_depth) {
    return "Request Error: nested deeper than " + std::to_string(limits.ad_request_max_depth) +
           " levels";
  }
  // Each impression and each DSP entry costs the auction memory and time: a caller may not ask
  // for more than the service is sized for.
  if (static_cast<std::int64_t>(req.Imp.size()) > limits.ad_request_max_impressions) {
    return "Request Error: more than " + std::to_string(limits.ad_request_max_impressions) +
           " impressions";
  }
  if (static_cast<std::int64_t>(req.Dsp.size()) > limits.ad_request_max_dsps) {
    return "Request Error: more than " + std::to_string(limits.ad_request_max_dsps) + " DSPs";
  }
  return std::nullopt;
}

std::optional<std::string> CheckDoorSettings(const settings::Settings& values) {
  const std::int64_t deepest =
      values.ad_request_max_depth + kBidRequestExtraLevels + kEventExtraLevels;
  if (deepest > values.json_max_depth) {
    return "settings: ad_request_max_depth " + std::to_string(values.ad_request_max_depth) +
           " lets through ad requests whose bid requests and events nest " +
           std::to_string(deepest) + " levels deep, past json_max_depth " +
           std::to_string(values.json_max_depth);
  }
  // A body is charged at its handling multiple; one that could never fit beside the reserve
  // for small bodies would pass the body limit only to be refused every time.
  const std::int64_t budget = values.http_body_budget_bytes;
  if (budget > 0 && values.http_body_handling_multiple > 0 &&
      values.http_body_limit_bytes > (budget - budget / 4) / values.http_body_handling_multiple) {
    return "settings: http_body_limit_bytes " + std::to_string(values.http_body_limit_bytes) +
           " times http_body_handling_multiple " +
           std::to_string(values.http_body_handling_multiple) +
           " passes three quarters of http_body_budget_bytes " + std::to_string(budget) +
           ": the largest bodies would always be refused";
  }
  return std::nullopt;
}

}  // namespace validate
