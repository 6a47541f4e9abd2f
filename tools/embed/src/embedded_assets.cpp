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
  return path == entry.path ? &entry : nullptr;
}

std::expected<std::vector<std::uint8_t>, std::string> read_asset(const AssetTable& table, const AssetEntry& entry) {
  std::vector<std::uint8_t> out(entry.size);
  std::size_t decoded = entry.size;
  if (entry.size == 0) return out;
  auto result = BrotliDecoderDecompress(entry.stored_size, table.blob + entry.offset, &decoded, out.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return std::unexpected(std::string("embedded asset ") + entry.path + " is damaged");
  }
  return out;
}

const char* content_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 36> kTypes{{
      {"html", "text/html; charset=utf-8"},       {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},   {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},         {"json", "application/json"},
      {"map", "application/json"},                {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},                 {"svg", "image/svg+xml"},
      {"png", "image/png"},                       {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},                     {"gif", "image/gif"},
      {"webp", "image/webp"},                     {"avif", "image/avif"},
      {"ico", "image/x-icon"},                    {"bmp", "image/bmp"},
      {"wasm", "application/wasm"},               {"woff", "font/woff"},
      {"woff2", "font/woff2"},                    {"ttf", "font/ttf"},
      {"otf", "font/otf"},                        {"pfb", "application/x-font-type1"},
      {"bcmap", "application/octet-stream"},      {"pdf", "application/pdf"},
      {"mp3", "audio/mpeg"},                      {"ogg", "audio/ogg"},
      {"wav", "audio/wav"},                       {"m4a", "audio/mp4"},
      {"mp4", "video/mp4"},                       {"webm", "video/webm"},
      {"zip", "application/zip"},                 {"glb", "model/gltf-binary"},
      {"gltf", "model/gltf+json"},                {"ftl", "text/plain; charset=utf-8"},
  }};
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace qv
