#pragma once
#include "platform/image.hpp"

namespace platform::image::detail {

std::expected<void, std::string> check_dimensions(std::uint64_t width, std::uint64_t height,
                                                  const DecodeLimits& limits);
// PNG, JPEG or BMP through stb, after checking the signature of `format`.
std::expected<Image, std::string> decode_stb(std::span<const std::uint8_t> bytes, Format format,
                                             const DecodeLimits& limits);
std::expected<Image, std::string> decode_ico(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

}  // namespace platform::image::detail
