// A small book packed by an earlier build of the packer and kept as it was
// written: the reader must open, verify and read it as it always did, so a
// change that alters the package format shows up here.
#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"
#include "zeft/core.hpp"

namespace zeft {
namespace {

using test::Bytes;

const std::filesystem::path kEarlierBook = ZEFT_FIXTURE_DIR "/earlier-book.bin";

// The tree that was packed, rebuilt byte for byte.
Bytes big_text() {
  std::string text;
  constexpr std::size_t kLen = 9 * 1024 * 1024 + 123;  // three chunks
  for (int i = 0; text.size() < kLen; ++i) text += "line " + std::to_string(i % 100) + " of the fixture book\n";
  text.resize(kLen);
  return {text.begin(), text.end()};
}

Bytes noise() {
  Bytes out;
  std::uint32_t x = 12345;
  for (int i = 0; i < 3000; ++i) {
    x = (x * 1103515245u + 12345u) & 0x7fffffffu;
    out.push_back(static_cast<std::uint8_t>((x >> 16) & 0xff));
  }
  return out;
}

TEST(EarlierBook, OpensVerifiesAndReadsEveryResourceAsPacked) {
  auto package = open_package(kEarlierBook);
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_EQ(package->format_version, kFormatVersion2);
  EXPECT_EQ(package->entry_path, "index.html");
  auto count = verify_all_resources(*package);
  ASSERT_TRUE(count) << count.error().message();
  EXPECT_EQ(*count, 5u);

  const struct {
    const char* path;
    Bytes content;
    const char* mime;
  } cases[] = {
      {"index.html",
       test::bytes_of("<!doctype html><html><head><meta charset=\"utf-8\"><title>Fixture book</title></head><body>"
                      "<p>A small book kept as packed by an earlier packer.</p></body></html>\n"),
       "text/html"},
      {"assets/big.txt", big_text(), nullptr},
      {"assets/noise.bin", noise(), nullptr},
      {"assets/empty.txt", {}, nullptr},
      {"assets/page.css", test::bytes_of("body { margin: 0; color: #223; }\n"), nullptr},
  };
  for (const auto& c : cases) {
    auto data = read_resource(*package, c.path);
    ASSERT_TRUE(data) << c.path << ": " << data.error().message();
    EXPECT_EQ(data->bytes, c.content) << c.path;
    if (c.mime != nullptr) {
      EXPECT_EQ(data->mime, c.mime);
    }
  }
  EXPECT_EQ(package->files.at("assets/big.txt").chunks.size(), 3u);
}

TEST(EarlierBook, EveryChunkOfTheLargeFileReadsAlone) {
  auto package = open_package(kEarlierBook);
  ASSERT_TRUE(package);
  auto file = open_package_file(*package);
  ASSERT_TRUE(file);
  const FileRecord& record = package->files.at("assets/big.txt");
  const Bytes whole = big_text();
  std::size_t at = 0;
  for (std::size_t i = 0; i < record.chunks.size(); ++i) {
    auto chunk = read_chunk(*package, *file, record, i);
    ASSERT_TRUE(chunk) << chunk.error().message();
    ASSERT_LE(at + chunk->size(), whole.size());
    EXPECT_TRUE(std::equal(chunk->begin(), chunk->end(), whole.begin() + static_cast<std::ptrdiff_t>(at)));
    at += chunk->size();
  }
  EXPECT_EQ(at, whole.size());
}

}  // namespace
}  // namespace zeft
