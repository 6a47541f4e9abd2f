// ICO reader: picks the largest entry (then the deepest) and decodes it,
// whether it holds a PNG stream or a classic DIB with its AND mask.
#include <cstring>

#include "detail.hpp"

namespace platform::image::detail {
namespace {

// Reads two little-endian bytes without a bounds check, so callers must first prove that at + 1
// lies inside the span.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  // The bytes are widened before shifting, because an int shifted by 24 would push a high byte
  // into its sign bit.
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::unexpected<std::string> fail(const char* what) { return std::unexpected(std::string(what)); }

// Works in two passes: colours are written as top-down RGBA, then the AND mask may overwrite the
// alpha bytes. Offsets are 64-bit and compared with the span before the pixel loops, so those
// loops need no size check per pixel.
std::expected<Image, std::string> decode_dib(std::span<const std::uint8_t> dib, const DecodeLimits& limits) {
  // Forty bytes cover the fixed field reads below, the last of which ends at byte 35.
  if (dib.size() < 40) return fail("ICO bitmap header is truncated");
  const std::uint32_t header_size = u32(dib, 0);
  const auto raw_width = static_cast<std::int32_t>(u32(dib, 4));
  const auto raw_height = static_cast<std::int32_t>(u32(dib, 8));
  const std::uint16_t bits = u16(dib, 14);
  const std::uint32_t compression = u32(dib, 16);
  const std::uint32_t colours_used = u32(dib, 32);
  if (header_size < 40 || header_size > dib.size()) return fail("ICO bitmap header is invalid");
  // The stored height counts colour rows plus mask rows, so it must be even: 4 means an image two
  // pixels high. Negative heights are refused too.
  if (raw_width <= 0 || raw_height <= 0 || raw_height % 2 != 0) {
    return fail("ICO bitmap size is invalid");
  }
  if (compression != 0 && !(compression == 3 && bits == 32)) {
    return fail("ICO bitmap compression is not supported");
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
    return fail("ICO bitmap bit depth is not supported");
  }
  const auto width = static_cast<std::uint32_t>(raw_width);
  const auto height = static_cast<std::uint32_t>(raw_height / 2);
  // Must stay ahead of the resize below, so that a size over the limits is refused before the
  // pixel buffer is allocated.
  if (auto ok = check_dimensions(width, height, limits); !ok) return std::unexpected(ok.error());

  std::uint64_t palette_at = header_size;
  if (compression == 3) palette_at += 12;  // the three colour masks follow a 40-byte header
  std::uint64_t palette_count = 0;
  if (bits <= 8) {
    // Zero colours used stands for a full palette, which is 256 entries at 8 bits.
    palette_count = colours_used != 0 ? colours_used : (std::uint64_t{1} << bits);
    if (palette_count > 256) return fail("ICO bitmap palette is invalid");
  }
  const std::uint64_t pixels_at = palette_at + palette_count * 4;
  // Rows are padded to 32 bits: 5 pixels at 24 bits give 120 bits, rounded up to 4 words or 16
  // bytes.
  const std::uint64_t stride = ((std::uint64_t{width} * bits + 31) / 32) * 4;
  const std::uint64_t mask_stride = ((std::uint64_t{width} + 31) / 32) * 4;
  const std::uint64_t mask_at = pixels_at + stride * height;
  // The palette lies in front of the pixels, so this check covers the palette reads as well.
  if (mask_at > dib.size()) return fail("ICO bitmap pixel data is truncated");
  // A missing or cut-off mask is not an error; alpha then stays as the colour pass left it.
  const bool has_mask = mask_at + mask_stride * height <= dib.size();

  Image image;
  image.width = width;
  image.height = height;
  image.channels = 4;
  image.pixels.resize(std::size_t{width} * height * 4);
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint64_t row = pixels_at + stride * (height - 1 - y);  // rows are bottom-up
    std::uint8_t* out = &image.pixels[std::size_t{y} * width * 4];
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      std::uint32_t b = 0, g = 0, r = 0, a = 255;
      if (bits >= 24) {
        const std::size_t at = static_cast<std::size_t>(row + std::uint64_t{x} * (bits / 8));
        b = dib[at];
        g = dib[at + 1];
        r = dib[at + 2];
        if (bits == 32) {
          a = dib[at + 3];
          any_alpha = any_alpha || a != 0;
        }
      } else {
        const std::uint64_t bit = std::uint64_t{x} * bits;
        const std::uint8_t byte = dib[static_cast<std::size_t>(row + bit / 8)];
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 gives shift 4 and x = 1
        // gives shift 0 within the same byte.
        const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
        const unsigned index = (byte >> shift) & ((1u << bits) - 1);
        // A palette may hold fewer entries than the depth can address; with 2 entries at 8 bits,
        // index 2 would already read beyond it.
        if (index >= palette_count) return fail("ICO bitmap palette index is out of range");
        const std::size_t p = static_cast<std::size_t>(palette_at + index * 4);
        b = dib[p];
        g = dib[p + 1];
        r = dib[p + 2];
      }
      out[0] = static_cast<std::uint8_t>(r);
      out[1] = static_cast<std::uint8_t>(g);
      out[2] = static_cast<std::uint8_t>(b);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  // The AND mask gives transparency unless 32-bit pixels carry their own alpha.
  if (has_mask && !(bits == 32 && any_alpha)) {
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint64_t row = mask_at + mask_stride * (height - 1 - y);
      for (std::uint32_t x = 0; x < width; ++x) {
        // Mask bits also run from high to low: x = 10 is bit 5 of the row's second byte.
        const bool transparent = (dib[static_cast<std::size_t>(row + x / 8)] >> (7 - x % 8)) & 1;
        image.pixels[(std::size_t{y} * width + x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  }
  return image;
}

}  // namespace

// The directory's sizes serve only to rank the entries; the returned size comes from the chosen
// payload. Both decoding paths yield four channels.
std::expected<Image, std::string> decode_ico(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // The length test comes first because the u16 reads after it need those bytes.
  if (bytes.size() < 6 || u16(bytes, 0) != 0 || (u16(bytes, 2) != 1 && u16(bytes, 2) != 2)) {
    return fail("not an ICO image");
  }
  const std::uint16_t count = u16(bytes, 4);
  if (count == 0) return fail("ICO image has no entries");
  // Two entries need 6 + 32 = 38 bytes; past this point the loop can read any entry.
  if (6 + std::size_t{count} * 16 > bytes.size()) return fail("ICO directory is truncated");

  std::size_t best = 0;
  std::uint64_t best_area = 0;
  std::uint16_t best_bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + i * 16;
    // A size byte cannot hold 256, so the format stores that as 0.
    const std::uint64_t w = bytes[e] == 0 ? 256 : bytes[e];
    const std::uint64_t h = bytes[e + 1] == 0 ? 256 : bytes[e + 1];
    const std::uint16_t bits = u16(bytes, e + 6);
    // The comparisons are strict, so of two equal entries the earlier one is kept.
    if (i == 0 || w * h > best_area || (w * h == best_area && bits > best_bits)) {
      best = i;
      best_area = w * h;
      best_bits = bits;
    }
  }
  const std::size_t e = 6 + best * 16;
  // Held in 64 bits so that offset + size cannot wrap around and slip past the range check.
  const std::uint64_t size = u32(bytes, e + 8);
  const std::uint64_t offset = u32(bytes, e + 12);
  if (offset + size > bytes.size() || size == 0) return fail("ICO entry lies outside the file");
  const auto data = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  static constexpr std::uint8_t png_signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && std::memcmp(data.data(), png_signature, 8) == 0) {
    auto png = decode_stb(data, Format::Png, limits);
    if (!png) return std::unexpected(png.error());
    return to_rgba(*png);
  }
  return decode_dib(data, limits);
}

}  // namespace platform::image::detail
