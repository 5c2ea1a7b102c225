#pragma once

#include <cstdint>
#include <string>

// The jobs' time helpers; the rules are the event store's (ssp/mongoClient/time_buckets.h).

namespace sspmain {

// Five-minute minute part: k less its remainder by 5, or 0 when that remainder is 0.
int GetMinalt(int k);

// Quarter-hour minute part: 0 for 0-15, 15 for 16-30, 30 for 31-45, 45 for 46-59, else 0.
int GetMin(int k);

// The decimal text of `count`, with a "0" in front when that text is one character long:
// 7 gives "07", 12 gives "12", -3 gives "-3".
std::string AddZeros(int64_t count);

}  // namespace sspmain
