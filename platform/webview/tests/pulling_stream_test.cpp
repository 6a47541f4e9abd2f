#include "pulling_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::gui {
namespace {

struct Read {
  std::vector<std::uint8_t> bytes;
  bool ended = false;  // end of stream seen
  std::string error;   // the read that failed, if one did
};

Read read_all(GInputStream* stream) {
  Read out;
  std::uint8_t buffer[7];  // small reads: several per piece
  while (true) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n < 0) {
      out.error = error->message;
      g_error_free(error);
      return out;
    }
    if (n == 0) {
      out.ended = true;
      return out;
    }
    out.bytes.insert(out.bytes.end(), buffer, buffer + n);
  }
}

// A body ends only at its empty piece; a pull that fails (a whole-file check
// at the end, say) is an error for the reader after the pieces before it,
// never an end of stream. Each piece is asked for only once the one before
// has been read, and is read from the puller's own (reused) buffer.
TEST(PullingStream, EndsOnlyAtTheEndAndFailsOtherwise) {
  struct Case {
    std::string name;
    std::vector<std::size_t> pieces;
    bool fails_after;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"read whole", {40, 40, 20}, false, true},
      {"fails after two pieces", {40, 40}, true, false},
      {"fails at once", {}, true, false},
      {"empty body", {}, false, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buffer(64);  // reused for every piece
    std::size_t given = 0;
    std::size_t made = 0;
    GInputStream* stream = pulling_stream_new([&]() -> std::optional<std::span<const std::uint8_t>> {
      if (given == c.pieces.size()) {
        if (c.fails_after) return std::nullopt;
        return std::span<const std::uint8_t>{};
      }
      const std::size_t n = c.pieces[given++];
      for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>((made + i) * 13);
      made += n;
      return std::span<const std::uint8_t>(buffer.data(), n);
    });
    const Read got = read_all(stream);
    ASSERT_EQ(got.bytes.size(), made) << c.name;
    for (std::size_t i = 0; i < made; ++i) ASSERT_EQ(got.bytes[i], static_cast<std::uint8_t>(i * 13)) << c.name;
    EXPECT_EQ(got.ended, c.ends) << c.name;
    EXPECT_EQ(got.error.empty(), c.ends) << c.name;
    g_object_unref(stream);
  }
}

// Closing the stream drops the puller (and what it holds) and pulls no more.
TEST(PullingStream, ClosingReleasesThePuller) {
  auto held = std::make_shared<int>(1);
  int pulls = 0;
  std::vector<std::uint8_t> piece(10, 1);
  GInputStream* stream = pulling_stream_new([&pulls, &piece, held]() -> std::optional<std::span<const std::uint8_t>> {
    ++pulls;
    return std::span<const std::uint8_t>(piece);
  });
  std::uint8_t buffer[4];
  ASSERT_EQ(g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr), 4);
  ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(pulls, 1);
  g_object_unref(stream);
}

}  // namespace
}  // namespace platform::gui
