#pragma once

#include <ctime>
#include <string>
#include <vector>

// The times and names of one quarter-hour of the fifteen-minute job: where its events are read
// and how its bucket rows are stamped.

namespace sspmain {

inline constexpr std::time_t kQuarterSeconds = 15 * 60;

// One quarter-hour of bucket rows.
struct BucketWindow {
  std::time_t start = 0;    // the quarter's local calendar fields taken as UTC
  std::tm bucket{};         // those fields
  int quarter = 0;          // the quarter's minute: 0, 15, 30 or 45
  std::string tableSuffix;  // "2021228230": the quarter's own suffix
  // The suffixes of the event collections that hold the quarter's events: collections follow
  // the quarter-hour rule (minute 15 gives 0, 16 to 30 give 15, ...), so the quarter from
  // 9:15 has its first minute in collection 0 and the rest in collection 15.
  std::vector<std::string> collectionSuffixes;
  std::string dataHour;  // "2021-2-28 23:0:00": the rows' data_hour, unpadded
  std::string from;      // "2021-02-28 23:00:00": the first date-time of the quarter's events
  std::string to;        // "2021-02-28 23:15:00": the first date-time after them
};

BucketWindow quarterWindow(std::time_t quarter);

}  // namespace sspmain
