/*
 * Checks the binary body that carries several files in one write. Bodies come from
 * encode_write_frames, are damaged where a test needs it, and go to parse_write_frames, which must
 * return the same session and files or one of two messages: malformed, or the caller's own text
 * for a passed limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "studio/export/write_frames.hpp"

namespace {

using studio::exporting::encode_write_frames;
using studio::exporting::kWriteFramesMalformedMessage;
using studio::exporting::parse_write_frames;
using Files = std::vector<std::pair<std::string, std::string>>;
using Body = std::vector<std::uint8_t>;

constexpr const char* kTooLarge = "too large";

auto parse(const Body& body, std::size_t max_files = 8, std::size_t max_bytes = 64) {
  return parse_write_frames(body, max_files, max_bytes, kTooLarge);
}

// Overwrites four bytes in little-endian order, lowest byte first; at + 3 must lie inside the
// body.
Body with_u32_at(Body body, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) body[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  return body;
}

TEST(WriteFrames, RoundTripsPathsAndBytes) {
  // The explicit length 3 keeps the leading zero byte, which would otherwise end the string at
  // once.
  const Files files{{"index.html", "<p>"}, {"assets/页面/1.jpg", std::string("\0\xff\x01", 3)}, {"empty.txt", ""}};
  const Body body = encode_write_frames("Book-1700000000000", files);
  auto parsed = parse(body);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->session, "Book-1700000000000");
  ASSERT_EQ(parsed->files.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(parsed->files[i].path, files[i].first);
    EXPECT_EQ(std::string(parsed->files[i].data.begin(), parsed->files[i].data.end()), files[i].second);
  }
  // A body with no files is valid and gives an empty list.
  auto none = parse(encode_write_frames("s", {}));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->files.empty());
}

TEST(WriteFrames, RefusesTruncatedInflatedAndForeignBodies) {
  const Body good = encode_write_frames("s", Files{{"a.txt", "abc"}, {"b.txt", "de"}});
  // Layout: magic 0..3, session length 4..7, "s" 8, count 9..12, path length 13..16, "a.txt" 17..21,
  // data length 22..25, "abc" 26..28, then the second file.
  Body trailing = good;
  trailing.push_back(0);
  Body foreign = good;
  foreign[3] = '2';
  // The false counts stay within parse's default limits, 3 files of 8 and 60 data bytes of 64, so
  // the malformed message is due and not kTooLarge. With 2 declared for "abc", the next path
  // length starts at "c" and reads 63 05 00 00, which is 1379 and runs past the end.
  const std::vector<std::pair<const char*, Body>> cases{
      {"empty", {}},
      {"magic only", Body(good.begin(), good.begin() + 4)},
      {"cut in a length", Body(good.begin(), good.begin() + 11)},
      {"cut in the last file's data", Body(good.begin(), good.end() - 1)},
      {"trailing byte", trailing},
      {"other magic", foreign},
      {"session longer than the body", with_u32_at(good, 4, 0xffffffffu)},
      {"more files than the body holds", with_u32_at(good, 9, 3)},
      {"path longer than the body", with_u32_at(good, 13, 1000)},
      {"data longer than the body", with_u32_at(good, 22, 60)},
      {"data shorter than declared elsewhere", with_u32_at(good, 22, 2)},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    auto parsed = parse(body);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), kWriteFramesMalformedMessage);
  }
  // The undamaged body parses, so the refusals above come from the changes alone.
  ASSERT_TRUE(parse(good).has_value());
}

TEST(WriteFrames, LimitsCountAndBytes) {
  const Files two{{"a", std::string(32, 'x')}, {"b", std::string(32, 'y')}};
  const Body body = encode_write_frames("s", two);
  // Both limits are inclusive: two files of 32 bytes reach exactly 2 and 64. Only file data counts
  // towards the bytes, since the paths and session would push the sum over 64.
  EXPECT_TRUE(parse(body, 2, 64).has_value());
  EXPECT_EQ(parse(body, 1, 64).error(), kTooLarge);
  EXPECT_EQ(parse(body, 2, 63).error(), kTooLarge);
  // A huge declared count is refused by the limit before anything is reserved.
  EXPECT_EQ(parse(with_u32_at(body, 9, 0xffffffffu), 1024, 64).error(), kTooLarge);
}

}  // namespace
