/*
 * Finds an embedded file by its path and unpacks it. Lookup hashes the path with the table's seed,
 * uses that hash to pick a displacement, and mixes the two into one slot index, so it costs a
 * single probe. The tables must therefore have been built with these same hash functions and seed.
 */
#include "qv/embedded_assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <brotli/decode.h>

namespace qv {
namespace {

std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::uint64_t asset_path_hash(std::string_view path, std::uint64_t seed) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : path) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return splitmix64(h ^ seed);
}

std::uint64_t asset_slot_mix(std::uint64_t hash, std::uint32_t displacement) {
  return splitmix64(hash ^ (static_cast<std::uint64_t>(displacement) * 0xD6E8FEB86659FD93ull));
}

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
  if (table.count == 0 || table.displacement_count == 0) return nullptr;
  const std::uint64_t h = asset_path_hash(path, table.seed);
  const std::uint32_t d = table.displacements[h % table.displacement_count];
  const AssetEntry& entry = table.entries[asset_slot_mix(h, d) % table.count];
  // Every path lands on some slot, so only this comparison tells a stored path from an unknown
  // one.
  return path == entry.path ? &entry : nullptr;
}

std::expected<std::vector<std::uint8_t>, std::string> read_asset(const AssetTable& table, const AssetEntry& entry) {
  std::vector<std::uint8_t> out(entry.size);
  std::size_t decoded = entry.size;
  if (entry.size == 0) return out;
  // decoded goes in as the capacity of out and comes back as the bytes written, so both longer and
  // shorter streams are rejected.
  auto result = BrotliDecoderDecompress(entry.stored_size, table.blob + entry.offset, &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return std::unexpected(std::string("embedded asset ") + entry.path + " is damaged");
  }
  return out;
}

}  // namespace qv
