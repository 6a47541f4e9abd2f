/*
 * Encodes an image of one to four 8-bit channels as PNG bytes in memory. encode_png checks the
 * pixel count first, because stb reads the buffer by the dimensions it is given. stb then passes
 * its output to append, which adds it to the result vector.
 */
#include <stb_image_write.h>

#include <climits>

#include "platform/image.hpp"

namespace platform::image {
namespace {
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}
}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  const std::size_t ch = image.channels;
  if (ch < 1 || ch > 4 || image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * ch) {
    return std::unexpected(std::string("invalid image for PNG encoding"));
  }
  // stb takes ints, so the byte length of a row must fit as well as the height.
  if (std::size_t{image.width} * ch > INT_MAX || image.height > INT_MAX) {
    return std::unexpected(std::string("image is too large for PNG encoding"));
  }
  std::vector<std::uint8_t> out;
  const int ok = stbi_write_png_to_func(append, &out, static_cast<int>(image.width), static_cast<int>(image.height),
                                        static_cast<int>(ch), image.pixels.data(), static_cast<int>(image.width * ch));
  if (ok == 0) return std::unexpected(std::string("PNG encoding failed"));
  return out;
}

}  // namespace platform::image
