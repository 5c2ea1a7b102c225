#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "bench/memory/post_shape.h"

// Runs shapes in worker processes, several at once, each measured by its own process's counting
// allocator. Call before the bench starts any thread.
namespace shapeworkers {

// `run` for each of `count` shapes (by position), in `workers` processes that take the next shape
// as they become free; `start` runs first in each. The outcomes by position; none for a shape
// whose worker ended before telling it.
std::vector<std::optional<postshape::Outcome>> Run(
    size_t count, int workers, const std::function<bool()>& start,
    const std::function<postshape::Outcome(size_t)>& run);

}  // namespace shapeworkers
