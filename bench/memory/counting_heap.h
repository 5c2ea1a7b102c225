#pragma once

#include <cstdint>

// The bench's global operator new and delete count the bytes each block takes (its usable size),
// so that a window of work can be measured by its peak heap. Allocations by C code (libcurl,
// hiredis) are not seen.
namespace countingheap {

// Bytes on the heap now.
std::int64_t Live();

// Starts a window: the peak is reset to what lives now. While a ceiling is set (bytes above the
// window's start; 0: none), an allocation that would pass it throws std::bad_alloc instead, so a
// shape that builds past every charge is told without taking the machine's memory.
void StartWindow(std::int64_t ceiling);
// The most the heap held above the window's start, and whether the ceiling refused a block.
struct Window {
  std::int64_t peak = 0;
  bool refused = false;
};
Window EndWindow();

}  // namespace countingheap
