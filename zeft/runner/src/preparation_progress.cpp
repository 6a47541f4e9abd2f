/*
 * Holds the numbers behind the progress card and turns them into a percentage, a bar width and a
 * position. Writers change the record under its mutex and then ask for a repaint; readers take a
 * copy through snapshot() and compute from that without the lock. The computing functions are free
 * of state.
 */
#include "preparation_progress.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace zeft::runner {

namespace {

// Clamps instead of wrapping, since a wrapped product would make a nearly finished job show a
// small percentage.
template <typename T>
T saturating_times_100(T value) {
  constexpr T kMax = std::numeric_limits<T>::max();
  return value > kMax / 100 ? kMax : value * 100;
}

}  // namespace

std::uint32_t preparation_percent(const PreparationProgress& progress) {
  if (progress.percent) return std::min<std::uint32_t>(*progress.percent, 100);
  if (progress.total_units != 0) {
    // Division rounds down: 3 of 8 units give 300 / 8 = 37.
    const std::uint64_t share = saturating_times_100(progress.done_units) / progress.total_units;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(share, 100));
  }
  if (progress.step_count != 0)
    return std::min<std::uint32_t>(saturating_times_100(progress.step) / progress.step_count, 100);
  return 100;
}

int preparation_fill_width(int client_width, std::uint32_t percent) {
  const std::int64_t width = client_width < 2 ? 1 : client_width;
  // A width of 340 at 50 percent gives 292 * 50 = 14600, so a fill of 146. Widths of 48 or less
  // make this zero or negative and end in the 0 below.
  const std::int64_t scaled = (width - 48) * std::min<std::uint32_t>(percent, 100);
  if (scaled < 100) return 0;
  return static_cast<int>(scaled / 100);
}

PreparationPlacement preparation_placement(int screen_width, int screen_height) {
  PreparationPlacement placement;
  if (screen_width > kPreparationWidth) placement.left = (screen_width - kPreparationWidth) / 2;
  if (screen_height > kPreparationHeight) placement.top = (screen_height - kPreparationHeight) / 2;
  return placement;
}

PreparationRecord::PreparationRecord(std::uint32_t step_count, std::uint64_t total_units, std::function<void()> repaint)
    : repaint_(std::move(repaint)) {
  progress_.step_count = step_count;
  progress_.total_units = total_units;
}

void PreparationRecord::set_preparation_status(std::uint32_t step, std::uint64_t done_units) {
  {
    std::lock_guard lock(mutex_);
    progress_.step = step;
    progress_.done_units = done_units;
    progress_.percent.reset();
  }
  // Called after the lock is released, because a callback that reads snapshot() on this thread
  // would otherwise deadlock.
  if (repaint_) repaint_();
}

void PreparationRecord::set_preparation_progress(std::uint32_t percent) {
  {
    std::lock_guard lock(mutex_);
    progress_.percent = std::min<std::uint32_t>(percent, 100);
  }
  if (repaint_) repaint_();
}

PreparationProgress PreparationRecord::snapshot() const {
  std::lock_guard lock(mutex_);
  return progress_;
}

}  // namespace zeft::runner
