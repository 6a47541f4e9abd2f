#pragma once
// The compiled-in asset table of the studio's pages: each distinct file stored
// once as a Brotli stream, found by exact path through a perfect hash that the
// build-time embedder computed.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct AssetEntry {
  const char* path;           // "/index.html"
  std::uint64_t offset;       // of the Brotli stream in the blob
  std::uint64_t stored_size;  // Brotli bytes
  std::uint64_t size;         // decompressed bytes
  const char* content_type;
  const char* csp;  // content security policy for pages, or nullptr
};

struct AssetTable {
  const AssetEntry* entries;  // indexed by hash slot
  std::size_t count;
  const unsigned char* blob;
  const std::uint32_t* displacements;
  std::size_t displacement_count;
  std::uint64_t seed;
  const char* const* script_hashes;  // "'sha256-…'" of every .js/.mjs asset
  std::size_t script_hash_count;
};

// The hash both the embedder and the lookup use.
std::uint64_t asset_path_hash(std::string_view path, std::uint64_t seed);
std::uint64_t asset_slot_mix(std::uint64_t hash, std::uint32_t displacement);

// Exact lookup; nullptr for a path that is not in the table.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// Decompresses one entry, bounded by its recorded size.
std::expected<std::vector<std::uint8_t>, std::string> read_asset(const AssetTable& table, const AssetEntry& entry);

}  // namespace qv
