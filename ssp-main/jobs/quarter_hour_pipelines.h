#pragma once

#include <array>
#include <string_view>

#include "ssp-main/jobs/quarter_hour_window.h"
#include "ssp/mongoClient/bson_doc.h"

// The MongoDB pipelines of the fifteen-minute job: each groups the events of one quarter by
// bidder and bid-request members and sums one thing over each group.

namespace sspmain {

// The two shapes of stored bid request: where their members sit and how a stage tells them apart.
struct Shape {
  std::string_view at;  // "" or "context."
  bool has_context;     // whether "data.context" exists
};
inline constexpr std::array<Shape, 2> kShapes = {Shape{"", false}, Shape{"context.", true}};

// One accumulator: the result member `name` sums the event member `field`, or counts the events
// when `field` is empty.
struct Sum {
  std::string_view name;
  std::string_view field;
};

// The accumulators of each kind, one pipeline each (quarter_hour_groups.cpp says why).
inline constexpr std::array<Sum, 1> kRequestSums = {Sum{"request_count", ""}};
inline constexpr std::array<Sum, 1> kResponseSums = {Sum{"response_count", ""}};
inline constexpr std::array<Sum, 6> kWinSums = {
    Sum{"winnotice_count", "$win_notice"}, Sum{"testwinnotice_count", "$test_win_notice"},
    Sum{"adminshare_count", "$adminshare"}, Sum{"price_count", "$price"},
    Sum{"clickcount", "$click"},           Sum{"impressioncount", "$impression"}};

// The groups of the shape's events in the quarter, each with the accumulator `sum`.
mongoClient::Bson GroupPipeline(const Shape& shape, const BucketWindow& w, const Sum& sum);

// One event of the shape in the quarter, if there is one.
mongoClient::Bson ProbePipeline(const Shape& shape, const BucketWindow& w);

}  // namespace sspmain
