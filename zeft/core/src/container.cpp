/*
 * Encodes and locates the fixed-size footer that describes a package, and wraps the content key it
 * carries. A reader goes from find_footer, which uses parse_footer and candidate_fits, to
 * unwrap_content_key with the package id, nonce and wrapped key found there. The associated-data
 * builders at the end give chunks, files and the manifest distinct labels. Footer numbers and ids
 * share the same little-endian helpers, so a change to a label, offset or byte order makes
 * existing packages unreadable.
 */
#include "zeft/container.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "file_io.hpp"
#include "zeft/crypto.hpp"
#include "zeft/secure.hpp"

namespace zeft {
namespace {

// Fixed labels, identical in the writer and every reader.
constexpr std::string_view kWrapLabel = "ZEFT-CONTENT-KEY-WRAP-V1-2026";
constexpr std::string_view kManifestLabel = "ZEFT-MANIFEST-V1";
constexpr std::string_view kChunkLabel = "ZEFT-CHUNK-V02";
constexpr std::string_view kFileLabel = "ZEFT-FILE-V01";
// The associated-data builders below copy labels with literal lengths and offsets, so a label of
// another length must fail to compile here rather than shift the fields after it.
static_assert(kWrapLabel.size() == 29);
static_assert(kManifestLabel.size() == 16);
static_assert(kChunkLabel.size() == 14);
static_assert(kFileLabel.size() == 13);

// Writes the low byte first whatever the host's byte order: 0x0102 becomes 02 01. get_u16 and
// get_u64 reverse this.
void put_u16(std::uint8_t* p, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
template <std::size_t N>
void get_bytes(const std::uint8_t* p, std::array<std::uint8_t, N>& out) {
  std::memcpy(out.data(), p, N);
}

bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) { return __builtin_add_overflow(a, b, &sum); }

// The search's acceptance rule for a candidate at absolute position `at`.
bool candidate_fits(const PackageFooter& f, std::uint64_t at) {
  std::uint64_t data_end = 0;
  std::uint64_t manifest_end = 0;
  if (add_overflows(f.data_offset, f.data_len, data_end)) return false;
  if (add_overflows(f.manifest_offset, f.manifest_len, manifest_end)) return false;
  // The manifest must end exactly where the footer starts, which rules out most chance matches of
  // the magic inside content. With data at 0 of length 1000 and a manifest at 1000 of length 200,
  // only a footer at 1200 is accepted.
  return at >= data_end && f.manifest_offset >= data_end && manifest_end == at;
}

}  // namespace

// Offsets here must mirror parse_footer: magic at 0, two 16-bit fields at 8 and 10, four 64-bit
// fields from 12 to 43, then id, nonce, wrapped key and manifest hash. The array starts zeroed,
// which is what fills the reserved tail.
std::array<std::uint8_t, kFooterLen> encode_footer(const PackageFooter& f) {
  std::array<std::uint8_t, kFooterLen> out{};
  std::memcpy(out.data(), kFooterMagic.data(), kFooterMagic.size());
  put_u16(out.data() + 8, f.version);
  put_u16(out.data() + 10, f.footer_len);
  put_u64(out.data() + 12, f.data_offset);
  put_u64(out.data() + 20, f.data_len);
  put_u64(out.data() + 28, f.manifest_offset);
  put_u64(out.data() + 36, f.manifest_len);
  std::memcpy(out.data() + 44, f.package_id.data(), 16);
  std::memcpy(out.data() + 60, f.key_nonce.data(), 12);
  std::memcpy(out.data() + 72, f.wrapped_key.data(), 48);
  std::memcpy(out.data() + 120, f.manifest_hash.data(), 32);
  // Bytes 152..159 stay zero (reserved).
  return out;
}

// Checks only the size, magic, version and stated footer length. Offsets and lengths are returned
// as read, so callers have to apply candidate_fits or check_footer_regions before using them.
PackageResult<PackageFooter> parse_footer(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kFooterLen) return std::unexpected(PackageError::invalid("file is shorter than an ZEFT footer"));
  const std::uint8_t* p = bytes.data();
  if (std::memcmp(p, kFooterMagic.data(), kFooterMagic.size()) != 0) {
    return std::unexpected(PackageError::invalid("footer magic not found"));
  }
  PackageFooter f;
  f.version = get_u16(p + 8);
  f.footer_len = get_u16(p + 10);
  if ((f.version != kFormatVersion1 && f.version != kFormatVersion2) || f.footer_len != kFooterLen) {
    return std::unexpected(PackageError::invalid("unsupported footer version"));
  }
  f.data_offset = get_u64(p + 12);
  f.data_len = get_u64(p + 20);
  f.manifest_offset = get_u64(p + 28);
  f.manifest_len = get_u64(p + 36);
  get_bytes(p + 44, f.package_id);
  get_bytes(p + 60, f.key_nonce);
  get_bytes(p + 72, f.wrapped_key);
  get_bytes(p + 120, f.manifest_hash);
  return f;
}

PackageResult<PackageFooter> find_footer(const std::filesystem::path& path) {
  auto file = detail::File::open_read(path);
  if (!file) return std::unexpected(file.error());
  auto len = file->size();
  if (!len) return std::unexpected(len.error());
  const std::uint64_t file_len = *len;
  // Also keeps the unsigned subtractions of kFooterLen below from wrapping around.
  if (file_len < kFooterLen) return std::unexpected(PackageError::invalid("file is shorter than an ZEFT footer"));

  // The backward search checks the last 160 bytes first, and a book program
  // ends with its footer: try them alone before scanning the window.
  std::array<std::uint8_t, kFooterLen> last{};
  if (auto r = file->read_exact_at(file_len - kFooterLen, last); !r) return std::unexpected(r.error());
  // A failure here is not an error yet: a footer followed by other bytes can still be found by the
  // scan.
  if (auto footer = parse_footer(last); footer && candidate_fits(*footer, file_len - kFooterLen)) return footer;

  const std::uint64_t window = std::min(file_len, kFooterSearchWindow);
  const std::uint64_t start = file_len - window;
  // The window is scanned backwards in pieces (each read with the 159 bytes
  // that follow it), so the footer nearest the end of the file wins and the
  // search holds 1 MiB rather than the whole window.
  constexpr std::uint64_t kPiece = 1 << 20;
  std::vector<std::uint8_t> buf;
  // `end` is one past the highest start position still to be tried. For a 1000-byte file it begins
  // at 841, as a footer starting at 840 ends exactly at 1000.
  for (std::uint64_t end = file_len - kFooterLen + 1; end > start;) {
    const std::uint64_t piece_start = end - std::min(kPiece, end - start);
    // The extra kFooterLen - 1 bytes let a footer that starts at the piece's last position be
    // parsed whole, so none is missed across a boundary between pieces.
    buf.resize(static_cast<std::size_t>(end - piece_start + kFooterLen - 1));
    if (auto r = file->read_exact_at(piece_start, buf); !r) return std::unexpected(r.error());
    for (std::size_t pos = static_cast<std::size_t>(end - piece_start); pos-- > 0;) {
      if (buf[pos] != kFooterMagic[0] || std::memcmp(buf.data() + pos, kFooterMagic.data(), kFooterMagic.size()) != 0) {
        continue;
      }
      auto candidate = parse_footer(std::span(buf).subspan(pos, kFooterLen));
      // A match that does not parse or fit is skipped and the scan goes on towards the start,
      // since the magic may occur by chance in other bytes.
      if (!candidate || !candidate_fits(*candidate, piece_start + pos)) continue;
      std::array<std::uint8_t, kFooterLen> again{};
      if (auto r = file->read_exact_at(piece_start + pos, again); !r) return std::unexpected(r.error());
      return parse_footer(again);
    }
    end = piece_start;
  }
  return std::unexpected(PackageError::invalid("footer magic not found"));
}

// Looser than candidate_fits: the manifest may end anywhere up to file_len, and a gap between data
// and manifest is allowed. Both sums are checked for overflow, because a wrapped sum could pass
// the comparisons with a small value.
PackageResult<void> check_footer_regions(const PackageFooter& f, std::uint64_t file_len) {
  std::uint64_t manifest_end = 0;
  if (add_overflows(f.manifest_offset, f.manifest_len, manifest_end)) {
    return std::unexpected(PackageError::invalid("manifest overflow"));
  }
  std::uint64_t data_end = 0;
  if (manifest_end > file_len || add_overflows(f.data_offset, f.data_len, data_end) || data_end > f.manifest_offset) {
    return std::unexpected(PackageError::invalid("footer regions are outside the package"));
  }
  return {};
}

// Hashes the 29-byte label followed by the 16-byte package id with SHA-256. The result depends on
// nothing else, so wrapping and unwrapping arrive at the same key without storing it.
WrapKey derive_wrap_key(const PackageId& package_id) {
  std::array<std::uint8_t, kWrapLabel.size() + 16> input{};
  std::memcpy(input.data(), kWrapLabel.data(), kWrapLabel.size());
  std::memcpy(input.data() + kWrapLabel.size(), package_id.data(), package_id.size());
  return crypto::sha256(input);
}

PackageResult<ContentKey> unwrap_content_key(const PackageId& package_id, const Nonce& key_nonce,
                                             const WrappedKey& wrapped_key) {
  WrapKey wrap = derive_wrap_key(package_id);
  auto plain = crypto::aes_gcm_open(wrap, key_nonce, package_id, wrapped_key);
  // Wiped before the result is looked at, so the success and failure paths both leave no copy in
  // `wrap`.
  secure_zero(wrap);
  if (!plain) return std::unexpected(PackageError::authentication());
  // A wrong length is reported just like a failed open, and the check keeps the copy below within
  // `key`. The decrypted buffer is wiped on both paths.
  if (plain->size() != kKeyLen) {
    secure_release(*plain);
    return std::unexpected(PackageError::authentication());
  }
  ContentKey key{};
  std::copy(plain->begin(), plain->end(), key.begin());
  secure_release(*plain);
  return key;
}

// Counterpart of unwrap_content_key: key derivation, nonce and package id must match on both sides
// or the open fails.
PackageResult<WrappedKey> wrap_content_key(const PackageId& package_id, const Nonce& key_nonce,
                                           const ContentKey& content_key) {
  WrapKey wrap = derive_wrap_key(package_id);
  auto sealed = crypto::aes_gcm_seal(wrap, key_nonce, package_id, content_key);
  secure_zero(wrap);
  if (!sealed) return std::unexpected(sealed.error());
  // The copy below is bounded by the sealed length, so a different length would overrun `out` or
  // leave part of it zero.
  if (sealed->size() != kWrappedKeyLen) return std::unexpected(PackageError::authentication());
  WrappedKey out{};
  std::copy(sealed->begin(), sealed->end(), out.begin());
  return out;
}

// Lays out label, package id, file id and chunk index as 14 + 16 + 8 + 8 = 46 bytes. A chunk
// authenticated with this data does not open under another package, file or index.
std::array<std::uint8_t, 46> chunk_aad(const PackageId& package_id, std::uint64_t file_id, std::uint64_t chunk_index) {
  std::array<std::uint8_t, 46> out{};
  std::memcpy(out.data(), kChunkLabel.data(), 14);
  std::memcpy(out.data() + 14, package_id.data(), 16);
  put_u64(out.data() + 30, file_id);
  put_u64(out.data() + 38, chunk_index);
  return out;
}

// Same scheme without an index: 13 + 16 + 8 = 37 bytes. The different label keeps it distinct from
// chunk data.
std::array<std::uint8_t, 37> file_aad(const PackageId& package_id, std::uint64_t file_id) {
  std::array<std::uint8_t, 37> out{};
  std::memcpy(out.data(), kFileLabel.data(), 13);
  std::memcpy(out.data() + 13, package_id.data(), 16);
  put_u64(out.data() + 29, file_id);
  return out;
}

// The span points at a constant with static storage, so it stays valid after the return.
std::span<const std::uint8_t> manifest_aad() {
  return {reinterpret_cast<const std::uint8_t*>(kManifestLabel.data()), kManifestLabel.size()};
}

}  // namespace zeft
