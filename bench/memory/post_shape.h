#pragma once

#include <cstdint>
#include <string>

#include "platform/settings/settings.h"

// One ad request taken through the service's handler as the server hands it over, measured.
namespace postshape {

struct Outcome {
  std::string verdict;  // the status and the start of the answer
  bool past_door = false;
  std::int64_t peak = 0;     // heap bytes, from the door to the end of the auction
  std::uint64_t charge = 0;  // what the request's reservation holds at the end
  bool ceiling = false;      // the heap reached the whole budget and was refused
  double seconds = 0;
};

// The body charged to a reservation of a body budget set as the service sets it, then
// sspmain::processRequest, its win records stored as a serving thread stores them and the
// background work waited for.
Outcome Post(std::string body, const settings::Settings& limits);

// The Redis database the bench's events go to, emptied after each shape.
inline constexpr const char* kRedisDb = "15";  // no test of the suite uses it
bool EmptyRedis(const settings::Settings& limits);

}  // namespace postshape
