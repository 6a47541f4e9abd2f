/*
 * Turns the package's icon resource into RGBA pixels: bytes come from the cache, the first format
 * that decodes wins, and an oversized image is scaled.
 */
#include "window_icon.hpp"

#include "zeft/secure.hpp"

#if ZEFT_RUNNER_HAS_IMAGE
#include "platform/image.hpp"
#endif

namespace zeft::runner {

std::optional<IconPixels> decode_window_icon(std::vector<std::uint8_t>& bytes) {
#if ZEFT_RUNNER_HAS_IMAGE
  namespace img = platform::image;
  std::optional<img::Image> decoded;
  for (const auto format :
       {img::Format::Png, img::Format::Jpeg, img::Format::WebP, img::Format::Bmp, img::Format::Ico}) {
    if (auto image = img::decode(bytes, format)) {
      decoded = std::move(*image);
      break;
    }
  }
  // Comes after the last decode attempt, which reads `bytes`, and before the early return, so a
  // failed decode releases them too.
  secure_release(bytes);
  if (!decoded) return std::nullopt;
  img::Image rgba = img::to_rgba(*decoded);
  // One long side is enough, and the shape is not kept: 300 x 100 becomes 256 x 256.
  if (rgba.width > kMaxIconSide || rgba.height > kMaxIconSide) {
    auto resized = img::resize_lanczos3(rgba, kMaxIconSide, kMaxIconSide);
    if (!resized) return std::nullopt;
    rgba = img::to_rgba(*resized);
  }
  return IconPixels{rgba.width, rgba.height, std::move(rgba.pixels)};
#else
  secure_release(bytes);
  return std::nullopt;
#endif
}

std::optional<IconPixels> load_window_icon(SharedCache& cache, std::string_view icon_path) {
  std::vector<std::uint8_t> bytes;
  {
    // The block ends the life of `locked`, so decoding starts without it.
    auto locked = cache.lock();
    if (!locked) return std::nullopt;
    auto data = (*locked)->read_resource_cached(icon_path);
    if (!data) return std::nullopt;
    bytes = std::move(data->bytes);
  }
  return decode_window_icon(bytes);
}

}  // namespace zeft::runner
