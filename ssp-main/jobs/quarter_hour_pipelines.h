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
  std::string_view at;           // "" or "context."
  std::string_view has_context;  // the "$exists" operand of "data.context"
};
inline constexpr std::array<Shape, 2> kShapes = {Shape{"", "false"}, Shape{"context.", "true"}};

// The accumulators of each kind, one pipeline each (quarter_hour_groups.cpp says why).
inline constexpr std::array<std::string_view, 1> kRequestSums = {R"("request_count":{"$sum":1})"};
inline constexpr std::array<std::string_view, 1> kResponseSums = {R"("response_count":{"$sum":1})"};
inline constexpr std::array<std::string_view, 6> kWinSums = {
    R"("winnotice_count":{"$sum":"$win_notice"})",
    R"("testwinnotice_count":{"$sum":"$test_win_notice"})",
    R"("adminshare_count":{"$sum":"$adminshare"})",
    R"("price_count":{"$sum":"$price"})",
    R"("clickcount":{"$sum":"$click"})",
    R"("impressioncount":{"$sum":"$impression"})"};

// The groups of the shape's events in the quarter, each with the accumulator `sum`.
mongoClient::Bson GroupPipeline(const Shape& shape, const BucketWindow& w, std::string_view sum);

// One event of the shape in the quarter, if there is one.
mongoClient::Bson ProbePipeline(const Shape& shape, const BucketWindow& w);

}  // namespace sspmain
