#include "ssp/validate/door.h"

#include <algorithm>
#include <utility>

#include "platform/http/response_writer.h"
#include "platform/json/json.h"
#include "platform/json/record.h"
#include "platform/text/ascii.h"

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
    if (member->kind != json::Kind::Array || !ascii::EqualFold(doc.key(*member), key)) {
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

DoorRefusal BadRequest(std::string message) { return DoorRefusal{400, std::move(message)}; }

}  // namespace

// The records' bytes are copied into each bid request; each record, however small its text,
// becomes records of both bid requests and their events (a `null` companion ad a whole banner);
// each value becomes a value of the events that hold the bid request sent.
std::uint64_t HandlingCharge(const json::Doc& doc, const settings::Settings& limits) {
  const json::Built built = json::WhatReadBuilds<customapi::CustomRequest>(doc);
  return built.bytes * static_cast<std::uint64_t>(limits.ad_request_built_multiple) +
         built.records * static_cast<std::uint64_t>(limits.ad_request_record_charge_bytes) +
         doc.values() * static_cast<std::uint64_t>(limits.ad_request_value_charge_bytes);
}

std::optional<DoorRefusal> DecodeAtTheDoor(std::string_view body, customapi::CustomRequest& out,
                                           const settings::Settings& limits,
                                           http::BodyReservation* held) {
  json::Doc doc;
  if (json::Doc::Parse(body, json::Doc::Mode::FirstValue, doc)) {
    return BadRequest("Request Error");
  }
  // Its bid requests travel inside the auction's events, which MongoDB must be able to store.
  if (static_cast<std::int64_t>(doc.depth()) > limits.ad_request_max_depth) {
    return BadRequest("Request Error: nested deeper than " +
                      std::to_string(limits.ad_request_max_depth) + " levels");
  }
  // Each impression and each DSP entry costs the auction memory and time: a caller may not ask
  // for more than the service is sized for. Counted before the records are built, which take
  // far more memory than their text.
  if (MostElements(doc, "imp") > limits.ad_request_max_impressions) {
    return BadRequest("Request Error: more than " +
                      std::to_string(limits.ad_request_max_impressions) + " impressions");
  }
  if (MostElements(doc, "dsp") > limits.ad_request_max_dsps) {
    return BadRequest("Request Error: more than " + std::to_string(limits.ad_request_max_dsps) +
                      " DSPs");
  }
  // A list of any record may hold one tiny value per entry that becomes a whole record, in the
  // request and again in each bid request: what it will build is charged from the document
  // itself, before it is built.
  if (static_cast<std::int64_t>(doc.values()) > limits.ad_request_max_values) {
    return BadRequest("Request Error: more than " + std::to_string(limits.ad_request_max_values) +
                      " values");
  }
  if (held != nullptr && !held->GrowToCharge(HandlingCharge(doc, limits))) {
    // Told as a body that does not fit the budget is told.
    return DoorRefusal{503, "503 " + std::string(http::StatusText(503))};
  }
  if (json::Read(doc, out)) {
    return BadRequest("Request Error");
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
  // A body is charged at its handling multiple from its head; one that could never fit would
  // pass the body limit only to be refused every time.
  const std::int64_t budget = values.http_body_budget_bytes;
  if (!http::BodyBudget::CanEverTake(static_cast<std::uint64_t>(budget),
                                     static_cast<std::uint64_t>(values.http_body_handling_multiple),
                                     static_cast<std::uint64_t>(values.http_body_limit_bytes))) {
    return "settings: http_body_limit_bytes " + std::to_string(values.http_body_limit_bytes) +
           " times http_body_handling_multiple " +
           std::to_string(values.http_body_handling_multiple) +
           " passes three quarters of http_body_budget_bytes " + std::to_string(budget) +
           ": the largest bodies would always be refused";
  }
  return std::nullopt;
}

}  // namespace validate
