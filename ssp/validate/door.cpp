#include "ssp/validate/door.h"

#include <algorithm>

#include "platform/json/json.h"
#include "platform/json/record.h"

namespace validate {

namespace {

// The most elements of an array that a member of the top object under `key` (in any letter
// case, as the records read it) holds.
std::int64_t MostElements(const json::Doc& doc, std::string_view key) {
  std::int64_t most = 0;
  if (doc.root().kind != json::Kind::Object) {
    return most;
  }
  for (const json::Node* member = doc.first_child(doc.root()); member != nullptr;
       member = doc.next(*member)) {
    if (member->kind != json::Kind::Array || !json::EqualFoldAscii(doc.key(*member), key)) {
      continue;
    }
    std::int64_t count = 0;
    for (const json::Node* e = doc.first_child(*member); e != nullptr; e = doc.next(*e)) {
      ++count;
    }
    most = std::max(most, count);
  }
  return most;
}

}  // namespace

std::optional<std::string> DecodeAtTheDoor(std::string_view body, customapi::CustomRequest& out,
                                           const settings::Settings& limits) {
  json::Doc doc;
  if (json::Doc::Parse(body, json::Doc::Mode::FirstValue, doc)) {
    return "Request Error";
  }
  // Its bid requests travel inside the auction's events, which MongoDB must be able to store.
  if (static_cast<std::int64_t>(doc.depth()) > limits.ad_request_max_depth) {
    return "Request Error: nested deeper than " + std::to_string(limits.ad_request_max_depth) +
           " levels";
  }
  // Each impression and each DSP entry costs the auction memory and time: a caller may not ask
  // for more than the service is sized for. Counted before the records are built, which take
  // far more memory than their text.
  if (MostElements(doc, "imp") > limits.ad_request_max_impressions) {
    return "Request Error: more than " + std::to_string(limits.ad_request_max_impressions) +
           " impressions";
  }
  if (MostElements(doc, "dsp") > limits.ad_request_max_dsps) {
    return "Request Error: more than " + std::to_string(limits.ad_request_max_dsps) + " DSPs";
  }
  if (json::Read(doc, out)) {
    return "Request Error";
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
