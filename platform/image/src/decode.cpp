/*
 * Decodes image bytes into plain 8-bit samples: WebP through libwebp, ICO through its own reader,
 * and PNG, JPEG and BMP through stb_image. Each decoder shown here reads the header first and
 * checks the declared size against the limits before it allocates pixels. Reading from a file adds
 * a choice of format by extension and a cap on the bytes read. Failures come back as text in the
 * expected value, and a separate step spreads other channel counts to RGBA.
 */
#include <stb_image.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>

#include "detail.hpp"

namespace platform::image {
namespace detail {

std::expected<void, std::string> check_dimensions(std::uint64_t width, std::uint64_t height,
                                                  const DecodeLimits& limits) {
  if (width == 0 || height == 0) return std::unexpected(std::string("image has no pixels"));
  // The sides are tested before the product. With the default limits 8192x8192 is exactly 2^26
  // pixels and passes, while 16384x16384 has allowed sides but 2^28 pixels and fails.
  if (width > limits.max_dimension || height > limits.max_dimension || width * height > limits.max_pixels) {
    return std::unexpected("image dimensions " + std::to_string(width) + "x" + std::to_string(height) +
                           " exceed the decoder limit");
  }
  return {};
}

namespace {

// stb detects the format from the data itself, so this check is what holds it to the format the
// caller named. Formats without a case here are refused.
bool has_signature(std::span<const std::uint8_t> bytes, Format format) {
  auto starts = [&](std::initializer_list<std::uint8_t> sig) {
    return bytes.size() >= sig.size() && std::equal(sig.begin(), sig.end(), bytes.begin());
  };
  switch (format) {
    case Format::Png:
      return starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
    case Format::Jpeg:
      return starts({0xFF, 0xD8, 0xFF});
    case Format::Bmp:
      return starts({'B', 'M'});
    default:
      return false;
  }
}

// stb sizes its buffer for a PNG chunk from the length the chunk declares, before it reads the
// chunk, so a few bytes declaring a gigabyte would cost a gigabyte. Every chunk up to IEND must
// lie inside the data; such a file could not be decoded anyway.
bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
  // Skips the signature. The caller must have checked it already, since with fewer than 8 bytes
  // the subtraction below would wrap around.
  std::size_t at = 8;
  while (bytes.size() - at >= 8) {
    // PNG stores lengths with the high byte first.
    const std::uint32_t length = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                 std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum. With 20 bytes left, a
    // length of 8 fits exactly, while 9 leaves 3 for the checksum and fails. The first test keeps
    // the subtraction in the second from wrapping.
    if (length > bytes.size() - at - 8 || bytes.size() - at - 8 - length < 4) return false;
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
    // The checks above keep this at or below the size, so the loop condition cannot wrap either.
    at += 12 + std::size_t{length};
  }
  // Data that ends without IEND passes, because no chunk claimed more than is there; the decoder
  // judges the rest.
  return true;
}

const char* format_name(Format format) {
  switch (format) {
    case Format::Png:
      return "PNG";
    case Format::Jpeg:
      return "JPEG";
    case Format::WebP:
      return "WebP";
    case Format::Bmp:
      return "BMP";
    case Format::Ico:
      return "ICO";
  }
  return "image";
}

std::expected<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  WebPBitstreamFeatures features;
  // Reads only the header, so the size is known before memory is set aside for it.
  if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("invalid WebP data"));
  }
  if (auto ok = check_dimensions(static_cast<std::uint32_t>(features.width),
                                 static_cast<std::uint32_t>(features.height), limits);
      !ok) {
    return std::unexpected(ok.error());
  }
  Image image;
  image.width = static_cast<std::uint32_t>(features.width);
  image.height = static_cast<std::uint32_t>(features.height);
  image.channels = features.has_alpha ? 4 : 3;
  // Rows carry no padding: a row of 10 RGB pixels takes 30 bytes. The multiplication is done in
  // size_t.
  const std::size_t stride = std::size_t{image.width} * image.channels;
  image.pixels.resize(stride * image.height);
  // Both calls write straight into the image's buffer and return null on failure, so there is
  // nothing extra to free.
  const std::uint8_t* done = features.has_alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                                     image.pixels.size(), static_cast<int>(stride))
                                                : WebPDecodeRGBInto(bytes.data(), bytes.size(), image.pixels.data(),
                                                                    image.pixels.size(), static_cast<int>(stride));
  if (done == nullptr) return std::unexpected(std::string("invalid WebP data"));
  return image;
}

}  // namespace

std::expected<Image, std::string> decode_stb(std::span<const std::uint8_t> bytes, Format format,
                                             const DecodeLimits& limits) {
  if (!has_signature(bytes, format)) {
    return std::unexpected(std::string("not a ") + format_name(format) + " image");
  }
  // stb takes the length as an int, so larger input has to be refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::unexpected(std::string("image file is too large"));
  }
  if (format == Format::Png && !png_chunks_fit(bytes)) {
    return std::unexpected(std::string("invalid PNG data: a chunk runs past the end of the file"));
  }
  const int length = static_cast<int>(bytes.size());
  int width = 0, height = 0, channels = 0;
  // Fetches the declared size without decoding the pixels, so that the limits apply before stb
  // allocates its buffer.
  if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0) {
    return std::unexpected(std::string("invalid ") + format_name(format) + " data: " + stbi_failure_reason());
  }
  if (auto ok = check_dimensions(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), limits); !ok) {
    return std::unexpected(ok.error());
  }
  // The final 0 asks for the file's own channel count, which is written to channels. The pointer
  // frees stb's buffer on each way out.
  std::unique_ptr<stbi_uc, void (*)(void*)> data(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 0), stbi_image_free);
  if (!data) {
    return std::unexpected(std::string("invalid ") + format_name(format) + " data: " + stbi_failure_reason());
  }
  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.channels = static_cast<std::uint8_t>(channels);
  image.pixels.assign(data.get(), data.get() + std::size_t{image.width} * image.height * image.channels);
  return image;
}

}  // namespace detail

std::optional<Format> format_from_extension(std::string_view extension) {
  std::string lower(extension);
  // Lowers ASCII letters by hand, so the result does not depend on the locale and other bytes stay
  // as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (lower == "png" || lower == "apng") return Format::Png;
  if (lower == "jpg" || lower == "jpeg" || lower == "jfif") return Format::Jpeg;
  if (lower == "webp") return Format::WebP;
  if (lower == "bmp") return Format::Bmp;
  if (lower == "ico") return Format::Ico;
  return std::nullopt;
}

std::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes, Format format,
                                         const DecodeLimits& limits) {
  switch (format) {
    case Format::WebP:
      return detail::decode_webp(bytes, limits);
    case Format::Ico:
      return detail::decode_ico(bytes, limits);
    default:
      return detail::decode_stb(bytes, format, limits);
  }
}

std::expected<Image, std::string> decode_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  std::string extension = path.extension().string();
  // Drops the dot, so ".png" becomes "png". A name ending in a bare dot is left with an empty
  // extension and gets the same error as a name without one.
  if (!extension.empty()) extension.erase(0, 1);
  const auto format = format_from_extension(extension);
  if (!format) {
    return std::unexpected(extension.empty() ? std::string("the file name has no image extension")
                                             : "unsupported image format: " + extension);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string() + ": " + std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::array<char, 65536> buffer;
  // Reads in blocks of 64 KiB and tests the limit before appending, so the buffer stays within it
  // whatever size the file turns out to have.
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last read usually comes up short and ends the loop, but its bytes still count, so gcount
    // is used rather than the stream state.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > limits.max_file_bytes) {
      return std::unexpected(std::string("image file is too large"));
    }
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // Reaching the end sets only the eof and fail bits; bad means that reading itself failed.
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return decode(bytes, *format, limits);
}

Image to_rgba(const Image& image) {
  // RGBA input is returned as an unchanged copy.
  if (image.channels == 4) return image;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.channels = 4;
  const std::size_t count = std::size_t{image.width} * image.height;
  out.pixels.resize(count * 4);
  for (std::size_t i = 0; i < count; ++i) {
    // Relies on pixels holding width x height x channels samples. For RGB, pixel 5 is read from
    // byte 15 and written to byte 20.
    const std::uint8_t* s = &image.pixels[i * image.channels];
    std::uint8_t* d = &out.pixels[i * 4];
    switch (image.channels) {
      case 1:
        d[0] = d[1] = d[2] = s[0];
        d[3] = 255;
        break;
      // The second sample is already alpha, so it is carried over instead of being set to opaque.
      case 2:
        d[0] = d[1] = d[2] = s[0];
        d[3] = s[1];
        break;
      default:
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
        break;
    }
  }
  return out;
}

}  // namespace platform::image
