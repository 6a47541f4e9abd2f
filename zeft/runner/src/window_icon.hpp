#pragma once
// The book window's icon from the package's icon resource.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "resource_cache.hpp"

namespace zeft::runner {

inline constexpr std::uint32_t kMaxIconSide = 256;

struct IconPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes PNG, JPEG, WebP, BMP or ICO bytes; larger than 256 on a side becomes
// exactly 256 x 256 (three-lobe Lanczos). Nothing on any failure.
std::optional<IconPixels> decode_window_icon(std::vector<std::uint8_t>& bytes);

// Reads the icon through the cache; the raw bytes are zeroed after decoding.
std::optional<IconPixels> load_window_icon(SharedCache& cache, std::string_view icon_path);

}  // namespace zeft::runner
