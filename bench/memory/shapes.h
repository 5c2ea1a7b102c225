#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/settings/settings.h"

// The shapes the bench takes through the service: ad requests that fill one list member of the
// ad request's records, or that are as large as real requests get, and small ad requests whose
// DSPs answer with one list member of the answer records filled. All are generated from the
// records' declarations.
namespace shapes {

// Where the bench's DSP answers: POST <dsp_url>/bid/<25|30>/<dsp id>/<one|all> is a normal
// answer of that version, bidding on impression "1" or on every impression "1".."100";
// POST <dsp_url>/answer/<shape index> is the answer that shape's DSPs give.
struct Shape {
  std::string name;
  // The ad request, its DSPs at `dsp_url` ("http://127.0.0.1:<port>").
  std::function<std::string(const std::string& dsp_url)> request;
  // What the shape's own DSPs answer; none for an ad request shape.
  std::function<std::string()> answer;
  // Run by --check too (the shapes that --check leaves out repeat a sibling's proportions).
  bool checked = true;
};

// Every list member of the ad request records filled with its cheapest entries at 64 KiB and
// at http_body_limit_bytes, and the 100-impression, 32-DSP shapes.
std::vector<Shape> RequestShapes(const settings::Settings& limits);

// Every list member of the 2.5 and 3.0 answer records filled with its cheapest entries at
// 64 KiB and at dsp_answer_limit_bytes, each the answer of 31 DSPs of its version beside one
// normal DSP of one small ad request.
std::vector<Shape> AnswerShapes(const settings::Settings& limits, size_t first_index);

// The normal answer of DSP `dsp` of `version` ("25", "30"): one bid on impression "1", or
// (`all`) one on each of the impressions "1".."100", at prices that spread the wins over the
// DSPs.
std::string NormalAnswer(const std::string& version, int dsp, bool all);

}  // namespace shapes
