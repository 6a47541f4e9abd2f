// The package container: the 160-byte footer at the end of a book program,
// the key wrap and the associated-data strings that bind every encrypted
// piece to its place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include "zeft/error.hpp"
#include "zeft/manifest.hpp"

namespace zeft {

inline constexpr std::size_t kFooterLen = 160;
inline constexpr std::array<std::uint8_t, 8> kFooterMagic = {'Z', 'E', 'F', 'T', 'v', '1', 0, 0};
// The footer search reads at most this much of the end of the file.
inline constexpr std::uint64_t kFooterSearchWindow = 64ull * 1024 * 1024;
inline constexpr std::size_t kNonceLen = 12;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kKeyLen = 32;
inline constexpr std::size_t kWrappedKeyLen = kKeyLen + kTagLen;
// What a reader accepts, checked before anything is allocated for it:
// - a format-2 chunk holds at most what the writer puts into one (4 MiB);
// - a format-1 block (one per file) holds at most 64 MiB of plain content;
// - the stored payload of either is at most its plain limit plus the growth
//   of incompressible data in a zstd frame;
// - the manifest region is at most 64 MiB (the writer refuses to write more);
//   that holds books of about 90,000 files. It is read in pieces, so its size
//   never shows in memory, and bulk beyond what its records need is refused.
inline constexpr std::uint64_t kMaxChunkLen = 4ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxBlockLen = 64ull * 1024 * 1024;
inline constexpr std::uint64_t max_stored_len(std::uint64_t plain_limit) {
  return plain_limit + plain_limit / 64 + 4096;
}
inline constexpr std::uint64_t kMaxManifestLen = 64ull * 1024 * 1024;

inline constexpr std::uint16_t kFormatVersion1 = 1;
inline constexpr std::uint16_t kFormatVersion2 = 2;

using ContentKey = std::array<std::uint8_t, kKeyLen>;
using WrapKey = std::array<std::uint8_t, kKeyLen>;
using WrappedKey = std::array<std::uint8_t, kWrappedKeyLen>;

struct PackageFooter {
  std::uint16_t version = 0;
  std::uint16_t footer_len = 0;
  std::uint64_t data_offset = 0;
  std::uint64_t data_len = 0;
  std::uint64_t manifest_offset = 0;
  std::uint64_t manifest_len = 0;
  PackageId package_id{};
  Nonce key_nonce{};
  WrappedKey wrapped_key{};
  Sha256Digest manifest_hash{};

  bool operator==(const PackageFooter&) const = default;
};

// Little-endian 160-byte form (magic, fields, eight reserved zero bytes).
std::array<std::uint8_t, kFooterLen> encode_footer(const PackageFooter& footer);

// Checks magic, version (1 or 2) and footer_len (160); takes the rest as is.
// Fails with Invalid when the input is not exactly 160 bytes.
PackageResult<PackageFooter> parse_footer(std::span<const std::uint8_t> bytes);

// Finds the footer nearest the end of the file whose regions fit.
PackageResult<PackageFooter> find_footer(const std::filesystem::path& path);

// The region checks of opening against the file length.
PackageResult<void> check_footer_regions(const PackageFooter& footer, std::uint64_t file_len);

// SHA-256 of the fixed 29-byte wrap label followed by the package id.
WrapKey derive_wrap_key(const PackageId& package_id);

// Decrypts the wrapped content key; Authentication on any failure.
PackageResult<ContentKey> unwrap_content_key(const PackageId& package_id, const Nonce& key_nonce,
                                             const WrappedKey& wrapped_key);

// The reverse of unwrap_content_key, with the given nonce.
PackageResult<WrappedKey> wrap_content_key(const PackageId& package_id, const Nonce& key_nonce,
                                           const ContentKey& content_key);

// Associated data of a format-2 chunk: chunk label, package id, file id, chunk index.
std::array<std::uint8_t, 46> chunk_aad(const PackageId& package_id, std::uint64_t file_id, std::uint64_t chunk_index);
// Associated data of a format-1 file block: file-block label, package id, file id.
std::array<std::uint8_t, 37> file_aad(const PackageId& package_id, std::uint64_t file_id);
// Associated data of the manifest: the 16-byte manifest label.
std::span<const std::uint8_t> manifest_aad();

}  // namespace zeft
