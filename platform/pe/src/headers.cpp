/*
 * Reads and edits PE headers held in memory: it finds the certificate entry, cuts the certificate
 * out, and turns the section table into a Layout used to map virtual addresses to file offsets.
 * security_entry_offset comes first in both strip_certificate_directory and parse_layout, since it
 * proves the signatures and the optional header magic are present before other fields are read.
 * Offsets come from the image, so sums are widened to 64 bits or compared with its size before
 * use. Problems are returned as PeError values.
 */
#include "layout.hpp"

namespace platform::pe {

using namespace detail;

std::expected<std::uint32_t, PeError> read_u32(std::span<const std::uint8_t> image, std::uint64_t offset) {
  // Tested before the addition, because a wrapped sum would be small and pass the size check that
  // follows.
  if (offset > UINT64_MAX - 4) return error(PeErrc::HeaderOffsetOverflow, "header offset overflow");
  if (offset + 4 > image.size()) return error(PeErrc::HeaderIncomplete, "PE header is truncated");
  return le32(image, static_cast<std::size_t>(offset));
}

std::expected<void, PeError> zero_u32(std::span<std::uint8_t> image, std::uint64_t offset) {
  if (offset > UINT64_MAX - 4) return error(PeErrc::HeaderOffsetOverflow, "header offset overflow");
  if (offset + 4 > image.size()) return error(PeErrc::HeaderIncomplete, "PE header is truncated");
  put32(image, static_cast<std::size_t>(offset), 0);
  return {};
}

std::expected<std::uint64_t, PeError> security_entry_offset(std::span<const std::uint8_t> image) {
  const std::uint64_t size = image.size();
  if (size < 2 || image[0] != 'M' || image[1] != 'Z') return error(PeErrc::MissingMz, "missing MZ signature");
  // The field at 60 takes four bytes, so 64 is the least size that lets it be read.
  if (size < 64) return error(PeErrc::HeaderIncomplete, "DOS header is truncated");
  const std::uint64_t pe = le32(image, 60);
  if (size < pe + 4 || image[pe] != 'P' || image[pe + 1] != 'E' || image[pe + 2] != 0 || image[pe + 3] != 0) {
    return error(PeErrc::MissingPe, "missing PE signature");
  }
  const std::uint64_t magic_end = pe + 26;  // cannot overflow: pe < 2^32
  if (magic_end > size) return error(PeErrc::HeaderIncomplete, "optional header is truncated");
  const std::uint16_t magic = le16(image, static_cast<std::size_t>(pe + 24));
  // The 24 bytes skip the signature (4) and the COFF header (20). The directories start 96 bytes
  // into a PE32 optional header or 112 into a PE32+ one, and the security entry is number 4 at 8
  // bytes each, hence 96 + 32 = 128 and 112 + 32 = 144. With pe = 128 a PE32 entry lies at 280.
  // Whether the entry itself fits is left to read_u32.
  if (magic == 0x10B) return pe + 24 + 128;
  if (magic == 0x20B) return pe + 24 + 144;
  return error(PeErrc::UnsupportedOptionalHeader, "unsupported optional header magic");
}

std::expected<bool, PeError> strip_certificate_directory(Bytes& image) {
  auto entry = security_entry_offset(image);
  if (!entry) return std::unexpected(entry.error());
  // For this directory entry the first field is a file offset, not a virtual address, so it is
  // used on the image without any mapping.
  auto offset = read_u32(image, *entry);
  if (!offset) return std::unexpected(offset.error());
  auto size = read_u32(image, *entry + 4);
  if (!size) return std::unexpected(size.error());
  if (*offset == 0 && *size == 0) return false;
  if (*offset == 0 || *size == 0) {
    return error(PeErrc::CertificateInvalid, "certificate directory has only one of offset and size");
  }
  // Widened first, since two 32-bit values can add up to more than 32 bits hold.
  const std::uint64_t end = std::uint64_t{*offset} + *size;
  if (end > image.size()) return error(PeErrc::CertificateOutOfRange, "certificate runs past the end of the file");
  image.erase(image.begin() + *offset, image.begin() + static_cast<std::ptrdiff_t>(end));
  // The entry lies in the headers, before the certificate, so it did not move.
  if (auto z = zero_u32(image, *entry); !z) return std::unexpected(z.error());
  if (auto z = zero_u32(image, *entry + 4); !z) return std::unexpected(z.error());
  return true;
}

namespace detail {

// Collects the header positions and the section table. The order matters: the fixed part of the
// optional header is proven to fit before its fields are read, and the section table before its
// entries are.
std::expected<Layout, PeError> parse_layout(std::span<const std::uint8_t> image) {
  auto entry = security_entry_offset(image);
  if (!entry) return std::unexpected(entry.error());
  Layout l;
  l.coff = le32(image, 60) + std::size_t{4};
  l.optional = l.coff + 20;
  // Within bounds already, because security_entry_offset has checked that the magic fits the
  // image.
  l.plus = le16(image, l.optional) == 0x20B;
  const std::size_t fixed = l.plus ? 112 : 96;
  if (l.optional + fixed > image.size()) return error(PeErrc::HeaderIncomplete, "optional header is truncated");
  const std::uint16_t count = le16(image, l.coff + 2);
  const std::uint16_t optional_size = le16(image, l.coff + 16);
  l.section_alignment = le32(image, l.optional + 32);
  l.file_alignment = le32(image, l.optional + 36);
  l.size_of_headers = le32(image, l.optional + 60);
  // The directory count is the last field of the fixed part, at 92 for PE32 and 108 for PE32+.
  l.rva_count = le32(image, l.optional + fixed - 4);
  l.directories_at = l.optional + fixed;
  // A power of two shares no bit with its predecessor: 0x200 & 0x1FF is 0, while 0x300 & 0x2FF
  // leaves 0x200. Zero would pass that test and is excluded separately.
  auto pow2 = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!pow2(l.file_alignment) || !pow2(l.section_alignment) || l.file_alignment > 0x10000) {
    return error(PeErrc::Malformed, "invalid section or file alignment");
  }
  // The first comparison guards the unsigned subtraction in the second, which would wrap for a
  // short header. For PE32, a size of 224 leaves 128 bytes, room for exactly 16 entries.
  if (optional_size < fixed || std::uint64_t{l.rva_count} * 8 > optional_size - fixed) {
    return error(PeErrc::Malformed, "data directories do not fit the optional header");
  }
  l.sections_at = l.optional + optional_size;
  if (l.sections_at + std::size_t{count} * 40 > image.size()) {
    return error(PeErrc::HeaderIncomplete, "section table is truncated");
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = l.sections_at + i * 40;
    // The position of each header is kept along with its fields, so an entry can be found again in
    // the image.
    l.sections.push_back({at, le32(image, at + 8), le32(image, at + 12), le32(image, at + 16), le32(image, at + 20),
                          le32(image, at + 36)});
  }
  return l;
}

// Answers the file offset only if all of the requested bytes are stored in the file. For a section
// at address 0x1000 with raw pointer 0x400, the address 0x1010 becomes 0x410. The first section
// containing the address decides; later ones are not tried.
std::optional<std::uint64_t> rva_to_offset(const Layout& layout, std::uint64_t file_size, std::uint32_t rva,
                                           std::uint32_t length) {
  for (const auto& s : layout.sections) {
    const std::uint64_t start = s.virtual_address;
    // Either size may be the larger one: raw data is padded to the file alignment, while a virtual
    // size may include a zero-filled tail.
    const std::uint64_t extent = std::max(s.virtual_size, s.raw_size);
    if (rva < start || rva >= start + extent) continue;
    const std::uint64_t into = rva - start;
    const std::uint64_t raw_end = std::min<std::uint64_t>(std::uint64_t{s.raw_pointer} + s.raw_size, file_size);
    const std::uint64_t offset = s.raw_pointer + into;
    // Rejects that tail, which has no bytes in the file. With raw pointer 0x400 and raw size 0x200
    // the data ends at 0x600, so an offset of 0x700 gives nothing.
    if (offset + length > raw_end) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

// Never fails: a surrogate without its partner becomes U+FFFD, so the output is valid UTF-8 for
// any input.
std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, written below as F0 9F 98 80.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the second half, which would otherwise be converted again as a lone surrogate.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace detail
}  // namespace platform::pe
