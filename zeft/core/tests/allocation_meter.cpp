/*
 * Replaces the global operator new and delete so that two shared counters follow the bytes now
 * held and the highest total reached. An allocation raises the first and lifts the second if
 * passed; a release lowers only the first. A meter notes the held total when built, and later
 * reports the peak's rise above it.
 */
#include "allocation_meter.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};

// Over-aligned sizes are rounded up to a multiple of the alignment for aligned_alloc: 100 bytes at
// 64 become 128. The default alignment of 0 goes to malloc.
void* take_raw(std::size_t n, std::size_t align) {
  void* p = align <= alignof(std::max_align_t)
                ? std::malloc(n == 0 ? 1 : n)
                : std::aligned_alloc(align, (std::max<std::size_t>(n, 1) + align - 1) / align * align);
  if (p == nullptr) return nullptr;
  // fetch_add returns the old total, so the size is added again to get the new one.
  const std::size_t now = held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t seen = peak.load();
  // A failed exchange reloads seen, so the loop ends once another thread has stored a peak at
  // least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void* take(std::size_t n, std::size_t align = 0) {
  void* p = take_raw(n, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void give(void* p) {
  if (p == nullptr) return;
  // Read before the free, while the block is still valid; it matches what take_raw added, so the
  // total balances.
  held.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

// Every form, so no allocation meets a release of another family.
void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take_raw(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take_raw(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return take(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return take(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_raw(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_raw(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }

namespace zeft::test {

// The peak is shared, so building another meter resets it for existing ones too.
AllocationMeter::AllocationMeter() : start_(held.load()) { peak.store(start_); }

std::size_t AllocationMeter::peak_above_start() const {
  const std::size_t top = peak.load();
  return top > start_ ? top - start_ : 0;
}

}  // namespace zeft::test
