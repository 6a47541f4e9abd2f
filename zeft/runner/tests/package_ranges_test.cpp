/*
 * Packs a real book once and reads parts of one large resource back from the finished program
 * file. The suite setup writes the input folder, keeps the large content in memory and calls the
 * packer; the tests then open the program and compare ranges with slices of that memory. The
 * static members are shared by the tests, so a test that damages data must work on its own copy of
 * the program.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "package_ranges.hpp"
#include "platform/paths.hpp"
#include "zeft/writer.hpp"

namespace fs = std::filesystem;

namespace zeft::runner {
namespace {

// One packed book with a 10 MiB resource (chunks of 4 + 4 + 2 MiB).
class PackageRangesTest : public ::testing::Test {
 protected:
  static inline fs::path dir;
  static inline fs::path program;
  static inline std::vector<std::uint8_t> big;

  static void SetUpTestSuite() {
    dir = *platform::make_temp_dir("runner-ranges-");
    fs::create_directories(dir / "book" / "media");
    std::ofstream(dir / "book" / "index.html") << "<!doctype html><title>t</title>";
    big.resize(10 * 1024 * 1024);
    // A fixed seed gives the same bytes in each run. The top byte of the generator is used because
    // its low bits repeat after short periods, and repeating content could hide a read from the
    // wrong offset.
    std::uint32_t x = 12345;
    for (auto& b : big) {
      x = x * 1103515245 + 12345;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the packer reads the file.
    std::ofstream(dir / "book" / "media" / "big.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(big.data()), static_cast<std::streamsize>(big.size()));
    std::ofstream(dir / "stub", std::ios::binary) << "stub-program";
    PackOptions options;
    options.input_dir = dir / "book";
    options.runner_path = dir / "stub";
    options.output_path = dir / "book-program";
    options.title = "Ranges";
    options.width = 800;
    options.height = 600;
    ASSERT_TRUE(pack_book(options));
    program = dir / "book-program";
  }
  static void TearDownTestSuite() { fs::remove_all(dir); }

  static OpenPackage open() { return std::move(*open_package(program)); }
  // Both ends are inclusive, as in the range reader, so slice(5, 5) is one byte.
  std::vector<std::uint8_t> slice(std::uint64_t start, std::uint64_t end) {
    return {big.begin() + static_cast<long>(start), big.begin() + static_cast<long>(end) + 1};
  }
};

// Slashes and backslashes are unified and a leading slash is dropped, but ".." is refused even
// where, as here, it would resolve to a file inside the book.
TEST_F(PackageRangesTest, LookupReadsNothingAndNormalises) {
  const OpenPackage package = open();
  const auto info = lookup_resource_info(package, "/media\\big.bin");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->plain_len, big.size());
  EXPECT_EQ(info->path, "media/big.bin");
  EXPECT_EQ(lookup_resource_info(package, "media/../index.html").error().kind, PackageErrorKind::UnsafePath);
  EXPECT_EQ(lookup_resource_info(package, "nope").error().message(), "invalid ZEFT package: resource not found: nope");
}

TEST_F(PackageRangesTest, RangesAcrossChunkBoundaries) {
  const OpenPackage package = open();
  constexpr std::uint64_t C = kChunkSize;
  // The pairs cover a single byte, two bytes split over the first boundary, a range of C + 21
  // bytes that touches all three chunks, the whole resource, and its last byte alone.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
      {0, 0}, {5, 5}, {C - 1, C}, {C - 10, 2 * C + 10}, {0, big.size() - 1}, {big.size() - 1, big.size() - 1}};
  for (const auto& [start, end] : ranges) {
    const auto data = read_resource_range(package, "media\\big.bin", start, end);
    ASSERT_TRUE(data) << start << "-" << end << ": " << data.error().message();
    EXPECT_EQ(data->bytes, slice(start, end)) << start << "-" << end;
    EXPECT_EQ(data->mime, "application/octet-stream");
  }
  // An end equal to the size is one past the last byte, and 9 to 8 runs backwards; both are
  // refused, not shortened.
  EXPECT_EQ(read_resource_range(package, "media/big.bin", 0, big.size()).error().message(),
            "invalid ZEFT package: requested resource range is invalid");
  EXPECT_EQ(read_resource_range(package, "media/big.bin", 9, 8).error().message(),
            "invalid ZEFT package: requested resource range is invalid");
}

TEST_F(PackageRangesTest, DecryptsOnlyTheChunksThatCoverTheRange) {
  // Spoil the second chunk on disk: ranges inside the first chunk still read,
  // ranges that touch the second fail authentication.
  const fs::path copy = dir / "spoiled";
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  OpenPackage package = std::move(*open_package(copy));
  const FileRecord& record = package.files.at("media/big.bin");
  ASSERT_EQ(record.chunks.size(), 3u);
  {
    // The block closes the stream, so the changed byte is on disk before the reads below.
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    // Chunk offsets count from the start of the data area, so data_offset is added to get a file
    // position. XOR with a non-zero value is sure to change the byte, whatever it was.
    f.seekp(static_cast<std::streamoff>(package.data_offset + record.chunks[1].offset + 5));
    f.put('\x5a' ^ static_cast<char>(f.peek()));
  }
  constexpr std::uint64_t C = kChunkSize;
  EXPECT_TRUE(read_resource_range(package, "media/big.bin", 0, C - 1));
  EXPECT_TRUE(read_resource_range(package, "media/big.bin", 2 * C, 2 * C + 99));
  // This range needs only the first byte of the second chunk, not the altered one. It still fails
  // because a chunk is authenticated as a whole.
  EXPECT_EQ(read_resource_range(package, "media/big.bin", C - 1, C).error().kind, PackageErrorKind::Authentication);
}

}  // namespace
}  // namespace zeft::runner
