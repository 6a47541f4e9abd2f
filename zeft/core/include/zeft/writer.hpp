// Writing a book program: the reader stub copy followed by the encrypted,
// chunked package (format 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zeft/error.hpp"
#include "zeft/manifest.hpp"

namespace zeft {

inline constexpr std::size_t kChunkSize = 4 * 1024 * 1024;
inline constexpr std::size_t kCompressionThreshold = 512;
inline constexpr int kZstdLevel = 8;
inline constexpr std::string_view kStagingExtension = "zeft-staging";
inline constexpr std::string_view kEntryPath = "index.html";
inline constexpr std::string_view kDefaultTitle = "ZEFT 电子书";
inline constexpr std::string_view kDefaultMime = "application/octet-stream";

struct PackOptions {
  std::filesystem::path input_dir;
  std::filesystem::path runner_path;
  std::filesystem::path output_path;
  std::string title;
  std::string author;
  std::optional<std::string> icon_path;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PackSummary {
  std::filesystem::path output_path;
  std::uint64_t file_count = 0;
  std::uint64_t source_bytes = 0;  // saturating
  std::uint64_t output_bytes = 0;
};

// Writes the book program at options.output_path through a staging file next to it.
PackageResult<PackSummary> pack_book(const PackOptions& options);

// Trimmed, one-line title (default "ZEFT 电子书") and author, clamped window
// size, and a validated icon path (absent when unsafe).
BookMetadata build_book_metadata(const PackOptions& options);

// The output path with its extension replaced by "zeft-staging".
std::filesystem::path staging_path_for(const std::filesystem::path& output_path);

// The media type of a resource path from the library's own fixed table, by
// the extension of its last name without regard to case.
std::string_view media_type_for_path(std::string_view path);

}  // namespace zeft
