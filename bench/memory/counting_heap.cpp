/*
 * Replaces the global operator new and delete so each block adds or removes its malloc_usable_size
 * from one process-wide live count. StartWindow takes the live count as the window's start and
 * peak and may set a ceiling; each allocation then raises the peak or, past the ceiling, is freed
 * and refused with std::bad_alloc. EndWindow clears the ceiling and gives the peak above the
 * start, counting every thread's blocks.
 */
#include "bench/memory/counting_heap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace countingheap {
namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::int64_t> g_start{0};
std::atomic<std::int64_t> g_ceiling{0};  // absolute; 0: none
std::atomic<bool> g_refused{false};

void* Counted(void* p) {
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  // The usable size, not n, is counted so that Uncounted subtracts exactly what was added for the
  // same block.
  const auto size = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t ceiling = g_ceiling.load(std::memory_order_relaxed);
  const std::int64_t now = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  // A start of 10 MB with a 5 MB ceiling gives an absolute 15 MB; a block bringing live to 15.1 MB
  // is taken back out, freed and refused.
  if (ceiling > 0 && now > ceiling) {
    g_live.fetch_sub(size, std::memory_order_relaxed);
    std::free(p);
    g_refused.store(true, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  // On failure the compare-exchange reloads peak, so it retries only while the new value is still
  // the larger.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p != nullptr) {
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
  }
}

void* Aligned(std::size_t n, std::align_val_t a) {
  const auto align = static_cast<std::size_t>(a);
  // aligned_alloc takes a size that is a multiple of the alignment: n=100 with align=64 asks for
  // 128.
  return Counted(std::aligned_alloc(align, (n + align - 1) & ~(align - 1)));
}

}  // namespace

std::int64_t Live() { return g_live.load(std::memory_order_relaxed); }

void StartWindow(std::int64_t ceiling) {
  const std::int64_t start = g_live.load(std::memory_order_relaxed);
  g_start.store(start, std::memory_order_relaxed);
  g_peak.store(start, std::memory_order_relaxed);
  g_refused.store(false, std::memory_order_relaxed);
  g_ceiling.store(ceiling > 0 ? start + ceiling : 0, std::memory_order_relaxed);
}

Window EndWindow() {
  g_ceiling.store(0, std::memory_order_relaxed);
  return Window{g_peak.load(std::memory_order_relaxed) - g_start.load(std::memory_order_relaxed),
                g_refused.load(std::memory_order_relaxed)};
}

}  // namespace countingheap

void* operator new(std::size_t n) { return countingheap::Counted(std::malloc(n)); }
void* operator new[](std::size_t n) { return countingheap::Counted(std::malloc(n)); }
void* operator new(std::size_t n, std::align_val_t a) { return countingheap::Aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return countingheap::Aligned(n, a); }
void operator delete(void* p) noexcept { countingheap::Uncounted(p); }
void operator delete[](void* p) noexcept { countingheap::Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { countingheap::Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { countingheap::Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { countingheap::Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countingheap::Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  countingheap::Uncounted(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  countingheap::Uncounted(p);
}
