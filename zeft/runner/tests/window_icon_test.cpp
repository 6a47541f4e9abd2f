/*
 * Round-trips generated PNGs through the icon decoder to check its size rules, and feeds it junk
 * to check the failure path.
 */
#include <gtest/gtest.h>

#include "window_icon.hpp"

#if ZEFT_RUNNER_HAS_IMAGE
#include "platform/image.hpp"

namespace zeft::runner {
namespace {

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  // Widening w first makes the byte count multiply in size_t rather than 32 bits.
  platform::image::Image image{w, h, 4, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x80)};
  return *platform::image::encode_png(image);
}

TEST(WindowIcon, LargeIconsBecome256Square) {
  auto big = png(512, 300);
  const auto icon = decode_window_icon(big);
  ASSERT_TRUE(icon);
  // Aspect ratio is not kept: 512x300 becomes 256x256.
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  EXPECT_EQ(icon->rgba.size(), 256u * 256 * 4);

  auto exact = png(256, 256);
  EXPECT_EQ(decode_window_icon(exact)->width, 256u);
  auto small = png(48, 32);
  EXPECT_EQ(decode_window_icon(small)->height, 32u);
}

TEST(WindowIcon, UndecodableBytesGiveNoIconAndAreZeroed) {
  std::vector<std::uint8_t> junk(64, 0x41);
  EXPECT_FALSE(decode_window_icon(junk));
  // The caller's buffer is emptied even when decoding fails, so it cannot be reused for a second
  // attempt.
  EXPECT_TRUE(junk.empty());
}

}  // namespace
}  // namespace zeft::runner
#endif
