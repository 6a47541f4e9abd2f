#pragma once
// Image decoding, Lanczos resampling and PNG encoding.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::image {

// Interleaved 8-bit samples, rows top to bottom, no padding. `channels` is
// 1 (grey), 2 (grey + alpha), 3 (RGB) or 4 (RGBA).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint8_t channels = 4;
  std::vector<std::uint8_t> pixels;
};

enum class Format { Png, Jpeg, WebP, Bmp, Ico };

// "png"/"apng", "jpg"/"jpeg"/"jfif", "webp", "bmp", "ico", without the dot and
// compared without regard to ASCII case.
std::optional<Format> format_from_extension(std::string_view extension);

// Upper bounds checked against the declared size before any pixel buffer is
// allocated, so a tiny file that claims a huge image fails cleanly.
struct DecodeLimits {
  std::uint32_t max_dimension = 16384;
  std::uint64_t max_pixels = std::uint64_t{1} << 26;
  std::uint64_t max_file_bytes = std::uint64_t{256} << 20;
};

// Decodes with the decoder of `format`; the image keeps its own channel count
// (an ICO entry is decoded to RGBA). Errors are English texts.
std::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes, Format format,
                                         const DecodeLimits& limits = {});

// Reads the file and decodes it with the decoder its extension names.
std::expected<Image, std::string> decode_file(const std::filesystem::path& path, const DecodeLimits& limits = {});

// Any channel count to RGBA (grey is spread, missing alpha is opaque).
Image to_rgba(const Image& image);

// Resamples to exactly width x height (aspect ratio not kept) with a
// three-lobe Lanczos filter; the channel count stays the same.
std::expected<Image, std::string> resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);

// PNG bytes of the image with the encoder's default settings.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);

}  // namespace platform::image
