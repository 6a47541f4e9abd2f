// Fixtures built in the tests themselves: temporary trees, book directories
// and hand-assembled packages (format 1, forged manifests).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zeft/core.hpp"

namespace zeft::test {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

Bytes bytes_of(std::string_view text);
Bytes random_data(std::size_t n, unsigned seed = 1);
void write_file(const std::filesystem::path& path, const Bytes& data);
void write_file(const std::filesystem::path& path, std::string_view text);
Bytes read_file(const std::filesystem::path& path);

// A book directory with index.html and the given extra files.
struct BookDir {
  TempDir dir;
  std::filesystem::path root() const { return dir / "book"; }
  std::filesystem::path runner() const { return dir / "runner"; }
  std::filesystem::path output() const { return dir / "out" / "book-program"; }
  BookDir();
  void add(std::string_view rel, const Bytes& data) const;
  void add(std::string_view rel, std::string_view text) const;
  PackOptions options() const;
};

// The stub bytes every fixture starts with.
inline constexpr std::string_view kRunnerBytes =
    "#!fake-runner\n\x7f"
    "ELF stub bytes for tests";

// Assembles a package from records chosen by the test.
struct RawPackage {
  PackageId id{};
  ContentKey key{};
  Bytes stub = bytes_of(kRunnerBytes);
  Bytes data;
  Manifest manifest;

  explicit RawPackage(std::uint16_t version);
  // Format 1: one encrypted block per file.
  FileRecord& add_block_file(std::string path, const Bytes& content, bool compress);
  // Format 2: chunks of the given plain sizes (the last takes the rest).
  FileRecord& add_chunked_file(std::string path, const Bytes& content, std::vector<std::size_t> chunk_sizes,
                               bool compress = false);
  // Format 2: `count` chunks that all hold `chunk` (a long file from a small
  // package: zstd makes little of repeated content).
  FileRecord& add_repeated_chunk_file(std::string path, const Bytes& chunk, std::size_t count, bool compress);
  // Appends one chunk with an explicit payload and declared plain length.
  void append_forged_chunk(FileRecord& file, const Bytes& payload, bool compressed, std::uint32_t declared_len,
                           const Sha256Digest& hash);
  Bytes build(std::uint16_t footer_version = 0) const;
  Bytes build_with_manifest_json(const Bytes& json, std::uint16_t footer_version = 0) const;
};

Bytes zstd_compress(const Bytes& in, int level = 3);
// A frame that does not state its content size (streamed without a pledge).
Bytes zstd_compress_unsized(const Bytes& in);

}  // namespace zeft::test
