/*
 * Little-endian byte access, alignment arithmetic and the parsed header layout for code that walks
 * and rewrites PE images. parse_layout turns an image into a Layout of file offsets, sizes and
 * alignments, and callers then read or patch header fields through those offsets. The byte helpers
 * do no bounds checks of their own, so an offset has to be proven to fit before it is passed to
 * them.
 */
#pragma once
// Header layout of a PE image, read with bounds checks.
#include "platform/pe.hpp"

namespace platform::pe::detail {

inline std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void put16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Works by integer division, so a need not be a power of two but must not be zero: align_up(13, 8)
// is 20 / 8 * 8 = 16, and 16 stays 16.
inline std::uint64_t align_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

inline std::unexpected<PeError> error(PeErrc code, std::string detail) {
  return std::unexpected(PeError{code, std::move(detail)});
}

struct SectionHeader {
  std::size_t at = 0;  // file offset of the 40-byte header
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_pointer = 0;
  std::uint32_t characteristics = 0;
};

struct Layout {
  std::size_t coff = 0;      // e_lfanew + 4
  std::size_t optional = 0;  // start of the optional header
  bool plus = false;         // PE32+
  std::size_t sections_at = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_headers = 0;
  std::uint32_t rva_count = 0;
  std::size_t directories_at = 0;
  std::vector<SectionHeader> sections;

  // The same offset serves PE32 and PE32+, because the wider image base of PE32+ takes the place
  // of a field that only PE32 has.
  std::size_t size_of_image_at() const { return optional + 56; }
  std::size_t initialized_data_at() const { return optional + 8; }
  std::size_t number_of_sections_at() const { return coff + 2; }
  // Entries are 8 bytes, an RVA followed by a size. The index must be below rva_count, which
  // callers check first.
  std::size_t directory_at(std::size_t index) const { return directories_at + 8 * index; }
};

std::expected<Layout, PeError> parse_layout(std::span<const std::uint8_t> image);

// File offset of `length` bytes at `rva`, when they lie inside one section's raw data.
std::optional<std::uint64_t> rva_to_offset(const Layout& layout, std::uint64_t file_size, std::uint32_t rva,
                                           std::uint32_t length);

std::string utf16_to_utf8(std::u16string_view text);

}  // namespace platform::pe::detail
