#pragma once
// The record behind the preparation card (the progress card shown before the
// book window exists) and the rules that turn it into what the card shows.
// Any thread may update the record; the card only reads it to paint.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace zeft::runner {

struct PreparationProgress {
  std::optional<std::uint32_t> percent;  // when set, the units and steps are not used
  std::uint64_t done_units = 0;
  std::uint64_t total_units = 0;
  std::uint32_t step = 0;
  std::uint32_t step_count = 0;
};

// The percentage the card shows: the set percentage, else units done, else
// steps done, else 100; never above 100.
std::uint32_t preparation_percent(const PreparationProgress& progress);

// Width of the bar's fill in a client area `client_width` wide at `percent`;
// 0 when no fill is drawn.
int preparation_fill_width(int client_width, std::uint32_t percent);

// Where the card is placed on a primary screen of the given size: centred
// along each axis, or absent (the window system's default) along an axis on
// which the screen is too small for it.
struct PreparationPlacement {
  std::optional<int> left;
  std::optional<int> top;
};
inline constexpr int kPreparationWidth = 340;
inline constexpr int kPreparationHeight = 100;
PreparationPlacement preparation_placement(int screen_width, int screen_height);

// The shared record behind one card; `repaint` runs after every update.
class PreparationRecord {
 public:
  PreparationRecord(std::uint32_t step_count, std::uint64_t total_units, std::function<void()> repaint = {});

  // Sets the step and the units done and lets the units count again.
  void set_preparation_status(std::uint32_t step, std::uint64_t done_units);
  // Sets the percentage shown (at most 100).
  void set_preparation_progress(std::uint32_t percent);

  PreparationProgress snapshot() const;
  std::uint32_t percent() const { return preparation_percent(snapshot()); }

 private:
  mutable std::mutex mutex_;
  PreparationProgress progress_;
  std::function<void()> repaint_;
};

}  // namespace zeft::runner
