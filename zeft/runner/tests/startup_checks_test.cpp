/*
 * Checks the startup rules that can be computed without opening a window: which Windows versions
 * are turned away and with what message, and how the preparation window works out its percentage,
 * bar width and position. Most tests are tables of inputs and exact results. PreparationRecord is
 * the one part with state, so its test follows a sequence of updates and counts the repaints they
 * cause.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "preparation_progress.hpp"
#include "startup.hpp"

namespace zeft::runner {
namespace {

TEST(WindowsVersionCheck, TooOldAndMissingServicePack) {
  const std::string sp1 = "检测到 Windows 7，但未安装 Service Pack 1（SP1）。请先安装 Windows 7 SP1 后重试。";
  struct Case {
    WindowsVersion version;
    std::optional<std::string> expected;
  };
  // The pack matters only for 6.1: older versions are refused whatever pack they have, and newer
  // ones pass without any. Spaces and NUL characters around the text are ignored. The explicit
  // lengths, 18 and 2, keep the NULs in the strings, as a plain literal would end at the first
  // one.
  const Case cases[] = {
      {{6, 1, 7601, "Service Pack 1"}, std::nullopt},
      {{6, 1, 7601, std::string("  Service Pack 1\0\0", 18)}, std::nullopt},
      {{6, 1, 7601, "Service Pack 1, v.1130"}, std::nullopt},
      {{6, 1, 7600, ""}, sp1},
      {{6, 1, 7600, std::string("\0\0", 2)}, sp1},
      {{6, 1, 7600, "Service Pack 2x"}, sp1},
      {{6, 0, 6002, "Service Pack 2"}, "检测到 Windows 6.0（内部版本 6002）。本阅读器至少需要 Windows 7 SP1。"},
      {{5, 1, 2600, "Service Pack 3"}, "检测到 Windows 5.1（内部版本 2600）。本阅读器至少需要 Windows 7 SP1。"},
      {{6, 2, 9200, ""}, std::nullopt},
      {{6, 3, 9600, ""}, std::nullopt},
      {{10, 0, 19045, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_windows_version(c.version), c.expected)
        << c.version.major << "." << c.version.minor << " " << c.version.service_pack;
  }
}

TEST(PreparationProgress, PercentageRules) {
  struct Case {
    PreparationProgress progress;
    std::uint32_t expected;
  };
  constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMax32 = std::numeric_limits<std::uint32_t>::max();
  // A given percentage wins and is capped at 100. Otherwise the units count if there are any,
  // rounded down: 2 of 3 gives 200 / 3 = 66. With no units the steps count, so 1 of 3 gives 33,
  // and with neither the work is complete. In the saturating rows, the largest value times 100
  // stays at the largest value, and dividing it by itself gives 1.
  const Case cases[] = {
      {{std::nullopt, 0, 100, 0, 1}, 0},
      {{std::nullopt, 1, 2, 0, 0}, 50},
      {{std::nullopt, 2, 3, 0, 0}, 66},
      {{std::nullopt, 0, 0, 0, 0}, 100},
      {{std::nullopt, 0, 0, 1, 3}, 33},
      {{std::nullopt, 0, 0, 5, 2}, 100},
      {{std::nullopt, 7, 5, 0, 1}, 100},
      {{37, 0, 100, 0, 1}, 37},
      {{250, 0, 100, 0, 1}, 100},
      // The products saturate at the largest value rather than wrap around.
      {{std::nullopt, kMax64, kMax64, 0, 0}, 1},
      {{std::nullopt, kMax64 / 50, kMax64 / 2, 0, 0}, 2},
      {{std::nullopt, 0, 0, kMax32, kMax32}, 1},
      {{std::nullopt, 0, 0, kMax32 / 10, 1000}, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preparation_percent(c.progress), c.expected)
        << c.progress.done_units << "/" << c.progress.total_units << " step " << c.progress.step << "/"
        << c.progress.step_count;
  }
}

TEST(PreparationProgress, RecordUpdatesAndRepaints) {
  int repaints = 0;
  // Both records share this counter, so the total below covers the two together.
  PreparationRecord record(1, 100, [&] { ++repaints; });
  EXPECT_EQ(record.percent(), 0u);
  record.set_preparation_progress(250);
  // The snapshot already holds 100, so the cap is applied when the value is stored.
  EXPECT_EQ(record.snapshot().percent, 100u);
  EXPECT_EQ(record.percent(), 100u);

  PreparationRecord units(2, 2, [&] { ++repaints; });
  units.set_preparation_progress(80);
  EXPECT_EQ(units.percent(), 80u);
  // A status after a percentage lets the units count again.
  units.set_preparation_status(1, 1);
  EXPECT_EQ(units.snapshot().percent, std::nullopt);
  EXPECT_EQ(units.snapshot().step, 1u);
  EXPECT_EQ(units.percent(), 50u);
  units.set_preparation_status(2, 2);
  EXPECT_EQ(units.percent(), 100u);
  // Two percentages and two status updates make four. Creating a record or reading from it causes
  // no repaint.
  EXPECT_EQ(repaints, 4);

  // The repaint function may be left out.
  PreparationRecord empty(0, 0);
  EXPECT_EQ(empty.percent(), 100u);
}

// The full bar is 48 narrower than the window, so 340 leaves 292, and the fill is that times the
// percentage, divided by 100 and rounded down. Widths below 48 give 0, not a negative fill.
TEST(PreparationProgress, BarFill) {
  EXPECT_EQ(preparation_fill_width(340, 0), 0);
  EXPECT_EQ(preparation_fill_width(340, 1), 2);  // 292 >= 100
  EXPECT_EQ(preparation_fill_width(340, 50), 146);
  EXPECT_EQ(preparation_fill_width(340, 100), 292);
  EXPECT_EQ(preparation_fill_width(148, 1), 1);
  EXPECT_EQ(preparation_fill_width(147, 1), 0);  // 99 < 100
  EXPECT_EQ(preparation_fill_width(1, 100), 0);
  EXPECT_EQ(preparation_fill_width(0, 100), 0);
}

TEST(PreparationProgress, Placement) {
  struct Case {
    int width, height;
    std::optional<int> left, top;
  };
  // A window of 340 by 100 is centred: (1920 - 340) / 2 = 790 and (1080 - 100) / 2 = 490. Each
  // axis is decided on its own, and the screen must be larger than the window: 341 gives 0, while
  // exactly 340 gives no position.
  const Case cases[] = {
      {1920, 1080, 790, 490},
      {1366, 768, 513, 334},
      {341, 101, 0, 0},
      {320, 1080, std::nullopt, 490},  // too narrow: the system's default horizontal position
      {340, 100, std::nullopt, std::nullopt},
      {1024, 100, 342, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto placement = preparation_placement(c.width, c.height);
    EXPECT_EQ(placement.left, c.left) << c.width << "x" << c.height;
    EXPECT_EQ(placement.top, c.top) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace zeft::runner
