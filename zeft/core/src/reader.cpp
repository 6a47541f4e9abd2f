#include "zeft/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "codec.hpp"
#include "file_io.hpp"
#include "zeft/crypto.hpp"
#include "zeft/resource_path.hpp"
#include "zeft/secure.hpp"

namespace zeft {
namespace {

void wipe_key(ContentKey& key) {
  // Byte by byte through a volatile pointer so the stores cannot be elided.
  volatile std::uint8_t* p = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) p[i] = 0;
}

// Buffers reused across the chunks of one read.
struct Scratch {
  std::vector<std::uint8_t> sealed;
  std::vector<std::uint8_t> plain;
  ~Scratch() {
    secure_release(plain);
  }
};

// Where one encrypted piece lies and what its plain content must be.
struct SealedPiece {
  std::uint64_t offset;
  std::uint64_t encrypted_len;
  const Nonce& nonce;
  std::span<const std::uint8_t> aad;
  bool compressed;
  std::uint64_t original_len;
  const Sha256Digest& hash;
  std::uint64_t max_plain;  // kMaxChunkLen or kMaxBlockLen
};

// A piece's stored bytes must lie inside the file (a short read, Io) and
// its sizes within the format's limits, before anything is allocated.
PackageResult<void> check_piece(const OpenPackage& package, const PackageFile& file, std::uint64_t offset,
                                std::uint64_t encrypted_len, std::uint64_t original_len, std::uint64_t max_plain) {
  std::uint64_t at = 0;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(package.data_offset, offset, &at) || __builtin_add_overflow(at, encrypted_len, &end) ||
      end > file.size()) {
    return std::unexpected(PackageError::io("failed to fill whole buffer"));
  }
  if (original_len > max_plain || encrypted_len > max_stored_len(max_plain)) {
    return std::unexpected(PackageError::invalid("resource chunk is too large"));
  }
  return {};
}

// Makes room for `more` bytes after the content. Growing copies the content,
// so the old buffer is wiped; the content never grows past what was read.
PackageResult<void> make_room(std::vector<std::uint8_t>& content, std::uint64_t more, std::uint64_t limit) {
  const std::uint64_t need = content.size() + more;
  if (need <= content.capacity()) return {};
  try {
    std::vector<std::uint8_t> bigger;
    bigger.reserve(static_cast<std::size_t>(std::min(limit, std::max(need, 2 * std::uint64_t{content.capacity()}))));
    bigger.assign(content.begin(), content.end());
    secure_release(content);
    content = std::move(bigger);
  } catch (const std::exception&) {
    return std::unexpected(PackageError::io("cannot allocate " + std::to_string(need) + " bytes"));
  }
  return {};
}

// Span of `len` bytes read at data_offset + offset. A region past the end of
// the file is the short-read failure a read would give, reported before
// anything is allocated for it.
PackageResult<std::span<const std::uint8_t>> read_region(const OpenPackage& package, const PackageFile& file,
                                                         std::uint64_t offset, std::uint64_t len,
                                                         std::vector<std::uint8_t>& buf) {
  std::uint64_t at = 0;
  std::uint64_t end = 0;
  if (__builtin_add_overflow(package.data_offset, offset, &at) || __builtin_add_overflow(at, len, &end) ||
      end > file.size()) {
    return std::unexpected(PackageError::io("failed to fill whole buffer"));
  }
  if (buf.size() < len) buf.resize(static_cast<std::size_t>(len));
  const std::span<std::uint8_t> region(buf.data(), static_cast<std::size_t>(len));
  if (auto r = file.read_at(at, region); !r) return std::unexpected(r.error());
  return region;
}

// Reads, decrypts, decompresses and verifies one piece, appending its plain
// content to `out`. On failure `out` is wiped back to its previous size.
PackageResult<void> append_piece(const OpenPackage& package, const PackageFile& file, const SealedPiece& piece,
                                 Scratch& scratch, std::vector<std::uint8_t>& out) {
  if (auto r = check_piece(package, file, piece.offset, piece.encrypted_len, piece.original_len, piece.max_plain); !r) {
    return r;
  }
  auto sealed = read_region(package, file, piece.offset, piece.encrypted_len, scratch.sealed);
  if (!sealed) return std::unexpected(sealed.error());
  if (sealed->size() < kTagLen) return std::unexpected(PackageError::authentication());
  const std::size_t body = sealed->size() - kTagLen;
  const std::size_t old = out.size();

  if (!piece.compressed && body == piece.original_len) {
    // Stored plain at its final length: decrypt straight into place.
    out.resize(old + body);
    if (!crypto::aes_gcm_open_into(package.content_key, piece.nonce, piece.aad, *sealed,
                                   std::span(out).subspan(old))) {
      out.resize(old);
      return std::unexpected(PackageError::authentication());
    }
  } else {
    if (scratch.plain.size() < body) {
      secure_release(scratch.plain);
      scratch.plain.resize(body);
    }
    const std::span<std::uint8_t> plain(scratch.plain.data(), body);
    if (!crypto::aes_gcm_open_into(package.content_key, piece.nonce, piece.aad, *sealed, plain)) {
      return std::unexpected(PackageError::authentication());
    }
    PackageResult<void> placed;
    if (piece.compressed) {
      placed = detail::decompress_append(plain, piece.original_len, out);
    } else if (body > piece.original_len) {
      placed = std::unexpected(PackageError::integrity());
    } else {
      out.insert(out.end(), plain.begin(), plain.end());
    }
    secure_zero(plain);
    if (!placed) return placed;
  }

  const std::span<std::uint8_t> got = std::span(out).subspan(old);
  if (got.size() != piece.original_len || crypto::sha256(got) != piece.hash) {
    secure_zero(got);
    out.resize(old);
    return std::unexpected(PackageError::integrity());
  }
  return {};
}

PackageResult<void> append_chunk(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                 std::size_t index, Scratch& scratch, std::vector<std::uint8_t>& out) {
  if (index >= record.chunks.size()) return std::unexpected(PackageError::integrity());
  const ChunkRecord& chunk = record.chunks[index];
  const auto aad = chunk_aad(package.package_id, record.id, index);
  return append_piece(package, file,
                      {chunk.offset, chunk.encrypted_len, chunk.nonce, aad, chunk.compressed, chunk.original_len,
                       chunk.hash, kMaxChunkLen},
                      scratch, out);
}

PackageResult<void> append_block(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                 Scratch& scratch, std::vector<std::uint8_t>& out) {
  const auto aad = file_aad(package.package_id, record.id);
  return append_piece(package, file,
                      {record.offset, record.encrypted_len, record.nonce, aad, record.compressed, record.original_len,
                       record.hash, kMaxBlockLen},
                      scratch, out);
}

// Every chunk of a format-2 record inside the file and within the limits,
// and the declared length what the chunks add up to.
PackageResult<void> check_chunk_list(const OpenPackage& package, const PackageFile& file, const FileRecord& record) {
  std::uint64_t declared = 0;
  for (const ChunkRecord& chunk : record.chunks) {
    if (auto r = check_piece(package, file, chunk.offset, chunk.encrypted_len, chunk.original_len, kMaxChunkLen); !r) {
      return r;
    }
    if (__builtin_add_overflow(declared, std::uint64_t{chunk.original_len}, &declared)) {
      return std::unexpected(PackageError::integrity());
    }
  }
  if (declared != record.original_len) return std::unexpected(PackageError::integrity());
  return {};
}

// Verifies a format-2 record one chunk at a time: at most one chunk's
// content is held.
PackageResult<void> verify_chunked(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                   Scratch& scratch, std::vector<std::uint8_t>& plain) {
  if (auto r = check_chunk_list(package, file, record); !r) return r;
  crypto::Sha256 whole;
  for (std::size_t i = 0; i < record.chunks.size(); ++i) {
    secure_zero(plain.data(), plain.capacity());
    plain.clear();
    if (auto r = append_chunk(package, file, record, i, scratch, plain); !r) return r;
    whole.update(plain);
  }
  if (whole.finish() != record.hash) return std::unexpected(PackageError::integrity());
  return {};
}

// Verifies a format-1 block while streaming it through the cipher and the
// decoder in small pieces; errors keep the order of a whole read (the tag
// first, then the content).
PackageResult<void> verify_block(const OpenPackage& package, const PackageFile& file, const FileRecord& record) {
  if (auto r = check_piece(package, file, record.offset, record.encrypted_len, record.original_len, kMaxBlockLen); !r) {
    return r;
  }
  if (record.encrypted_len < kTagLen) return std::unexpected(PackageError::authentication());
  constexpr std::size_t kPiece = 1 << 20;
  const std::uint64_t at = package.data_offset + record.offset;
  const std::uint64_t body = record.encrypted_len - kTagLen;
  const auto aad = file_aad(package.package_id, record.id);
  crypto::AesGcmOpener opener(package.content_key, record.nonce, aad);
  detail::StreamDecoder decoder;
  crypto::Sha256 whole;
  std::uint64_t produced = 0;
  std::optional<PackageError> content_error;
  auto take = [&](std::span<const std::uint8_t> piece) -> PackageResult<void> {
    produced += piece.size();
    if (produced > record.original_len) return std::unexpected(PackageError::integrity());
    whole.update(piece);
    return {};
  };
  std::vector<std::uint8_t> sealed(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body)));
  std::vector<std::uint8_t> plain(sealed.size());
  for (std::uint64_t done = 0; done < body;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body - done));
    const std::span<std::uint8_t> in(sealed.data(), n);
    const std::span<std::uint8_t> out(plain.data(), n);
    if (auto r = file.read_at(at + done, in); !r) return r;
    if (!opener.update(in, out)) return std::unexpected(PackageError::authentication());
    if (!content_error) {
      auto r = record.compressed ? decoder.feed(out, take) : take(out);
      if (!r) content_error = r.error();
    }
    secure_zero(out);
    done += n;
  }
  secure_release(plain);
  std::array<std::uint8_t, kTagLen> tag{};
  if (auto r = file.read_at(at + body, tag); !r) return r;
  if (!opener.finish(tag)) return std::unexpected(PackageError::authentication());
  if (content_error) return std::unexpected(*content_error);
  if (record.compressed && !decoder.complete()) return std::unexpected(PackageError::io("zstd: incomplete frame"));
  if (produced != record.original_len || whole.finish() != record.hash) {
    return std::unexpected(PackageError::integrity());
  }
  return {};
}

}  // namespace

OpenPackage::OpenPackage(OpenPackage&& other) noexcept
    : package_path(std::move(other.package_path)),
      format_version(other.format_version),
      package_id(other.package_id),
      data_offset(other.data_offset),
      metadata(std::move(other.metadata)),
      entry_path(std::move(other.entry_path)),
      files(std::move(other.files)),
      content_key(other.content_key) {
  wipe_key(other.content_key);
}

OpenPackage& OpenPackage::operator=(OpenPackage&& other) noexcept {
  if (this != &other) {
    release_package(*this);
    package_path = std::move(other.package_path);
    format_version = other.format_version;
    package_id = other.package_id;
    data_offset = other.data_offset;
    metadata = std::move(other.metadata);
    entry_path = std::move(other.entry_path);
    files = std::move(other.files);
    content_key = other.content_key;
    wipe_key(other.content_key);
  }
  return *this;
}

OpenPackage::~OpenPackage() { release_package(*this); }

void release_package(OpenPackage& package) {
  wipe_key(package.content_key);
  package.files.clear();
}

// ------------------------------------------------------------ package file

PackageFile::PackageFile(PackageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

PackageFile::~PackageFile() {
  if (fd_ >= 0) ::close(fd_);
}

PackageResult<void> PackageFile::read_at(std::uint64_t offset, std::span<std::uint8_t> dest) const {
  return detail::pread_exact(fd_, offset, dest);
}

PackageResult<PackageFile> open_package_file(const std::filesystem::path& path) {
  auto file = detail::File::open_read(path);
  if (!file) return std::unexpected(file.error());
  auto size = file->size();
  if (!size) return std::unexpected(size.error());
  return PackageFile(file->release(), *size);
}

// ------------------------------------------------------------------ opening

PackageResult<OpenPackage> open_package(const std::filesystem::path& path) {
  auto footer = find_footer(path);
  if (!footer) return std::unexpected(footer.error());
  auto file = open_package_file(path);
  if (!file) return std::unexpected(file.error());
  if (auto r = check_footer_regions(*footer, file->size()); !r) return std::unexpected(r.error());

  OpenPackage package;
  auto key = unwrap_content_key(footer->package_id, footer->key_nonce, footer->wrapped_key);
  if (!key) return std::unexpected(key.error());
  package.content_key = *key;
  wipe_key(*key);

  // The region checks above bound manifest_len by the file length; the
  // limit keeps a hostile one from costing more than a real book needs.
  if (footer->manifest_len > kMaxManifestLen) return std::unexpected(PackageError::invalid("manifest is too large"));
  std::vector<std::uint8_t> region(static_cast<std::size_t>(footer->manifest_len));
  if (auto r = file->read_at(footer->manifest_offset, region); !r) return std::unexpected(r.error());
  if (footer->manifest_len <= 11) return std::unexpected(PackageError::invalid("manifest is too short"));

  // Decrypted in place: the manifest is held once, not twice.
  if (footer->manifest_len < kNonceLen + kTagLen) return std::unexpected(PackageError::authentication());
  Nonce nonce{};
  std::copy_n(region.begin(), kNonceLen, nonce.begin());
  const std::span<std::uint8_t> sealed = std::span(region).subspan(kNonceLen);
  const std::span<std::uint8_t> plain = sealed.first(sealed.size() - kTagLen);
  if (!crypto::aes_gcm_open_into(package.content_key, nonce, manifest_aad(), sealed, plain)) {
    return std::unexpected(PackageError::authentication());
  }
  if (crypto::sha256(plain) != footer->manifest_hash) {
    secure_release(region);
    return std::unexpected(PackageError::integrity());
  }
  auto manifest = parse_manifest(std::span<const std::uint8_t>(plain));
  secure_release(region);
  if (!manifest) return std::unexpected(manifest.error());

  if (manifest->format_version != footer->version ||
      (manifest->format_version != kFormatVersion1 && manifest->format_version != kFormatVersion2) ||
      manifest->package_id != footer->package_id) {
    return std::unexpected(PackageError::invalid("manifest does not match footer"));
  }

  // Lookups turn '\\' into '/', so two records that differ only there would
  // answer for each other: one of them could never be read or verified.
  std::set<std::string> looked_up;
  for (FileRecord& record : manifest->files) {
    if (auto valid = validate_resource_path(record.path); !valid) return std::unexpected(valid.error());
    std::string as_looked_up = record.path;
    std::replace(as_looked_up.begin(), as_looked_up.end(), '\\', '/');
    if (!looked_up.insert(std::move(as_looked_up)).second) {
      return std::unexpected(PackageError::invalid("duplicate resource path"));
    }
    std::string key_path = record.path;
    if (!package.files.emplace(std::move(key_path), std::move(record)).second) {
      return std::unexpected(PackageError::invalid("duplicate resource path"));
    }
  }
  if (!package.files.contains(manifest->entry_path)) return std::unexpected(PackageError::missing_entry());

  package.package_path = path;
  package.format_version = footer->version;
  package.package_id = footer->package_id;
  package.data_offset = footer->data_offset;
  package.metadata = std::move(manifest->metadata);
  package.entry_path = std::move(manifest->entry_path);
  return package;
}

// ------------------------------------------------------------------ reading

PackageResult<ResourceEntry> find_resource(const OpenPackage& package, std::string_view path) {
  auto normalized = normalize_resource_path(path);
  if (!normalized) return std::unexpected(normalized.error());
  auto it = package.files.find(*normalized);
  if (it == package.files.end()) return std::unexpected(PackageError::invalid("resource not found: " + *normalized));
  return ResourceEntry{std::move(*normalized), &it->second};
}

PackageResult<std::vector<std::uint8_t>> read_chunk(const OpenPackage& package, const PackageFile& file,
                                                    const FileRecord& record, std::size_t chunk_index) {
  Scratch scratch;
  std::vector<std::uint8_t> out;
  if (auto r = append_chunk(package, file, record, chunk_index, scratch, out); !r) return std::unexpected(r.error());
  return out;
}

PackageResult<std::vector<std::uint8_t>> read_file_block(const OpenPackage& package, const PackageFile& file,
                                                         const FileRecord& record) {
  Scratch scratch;
  std::vector<std::uint8_t> out;
  if (auto r = append_block(package, file, record, scratch, out); !r) return std::unexpected(r.error());
  return out;
}

PackageResult<ResourceData> read_resource(const OpenPackage& package, std::string_view path) {
  auto entry = find_resource(package, path);
  if (!entry) return std::unexpected(entry.error());
  const FileRecord& record = *entry->record;
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());

  if (package.format_version == kFormatVersion1) {
    auto block = read_file_block(package, *file, record);
    if (!block) return std::unexpected(block.error());
    return ResourceData{record.mime, std::move(*block)};
  }

  if (auto r = check_chunk_list(package, *file, record); !r) return std::unexpected(r.error());
  // Room grows with the content really read, never ahead of it on a claim.
  std::vector<std::uint8_t> content;
  Scratch scratch;
  crypto::Sha256 whole;
  for (std::size_t i = 0; i < record.chunks.size(); ++i) {
    const std::size_t old = content.size();
    PackageResult<void> r = make_room(content, record.chunks[i].original_len, record.original_len);
    if (r) r = append_chunk(package, *file, record, i, scratch, content);
    if (!r) {
      secure_release(content);
      return std::unexpected(r.error());
    }
    whole.update(std::span(content).subspan(old));
  }
  if (content.size() != record.original_len || whole.finish() != record.hash) {
    secure_release(content);
    return std::unexpected(PackageError::integrity());
  }
  return ResourceData{record.mime, std::move(content)};
}

PackageResult<std::uint64_t> verify_all_resources(const OpenPackage& package) {
  // Each record is checked as stored (not through a path lookup) and
  // streamed, so memory stays flat whatever the package declares.
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());
  Scratch scratch;
  std::vector<std::uint8_t> plain;
  std::uint64_t count = 0;
  for (const auto& [path, record] : package.files) {
    auto r = package.format_version == kFormatVersion1 ? verify_block(package, *file, record)
                                                       : verify_chunked(package, *file, record, scratch, plain);
    if (!r) {
      secure_release(plain);
      return std::unexpected(r.error());
    }
    ++count;
  }
  secure_release(plain);
  return count;
}

}  // namespace zeft
