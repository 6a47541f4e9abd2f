#include "zeft/reader.hpp"

#include <unistd.h>

#include <new>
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
};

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
                       chunk.hash},
                      scratch, out);
}

PackageResult<void> append_block(const OpenPackage& package, const PackageFile& file, const FileRecord& record,
                                 Scratch& scratch, std::vector<std::uint8_t>& out) {
  const auto aad = file_aad(package.package_id, record.id);
  return append_piece(package, file,
                      {record.offset, record.encrypted_len, record.nonce, aad, record.compressed, record.original_len,
                       record.hash},
                      scratch, out);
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

  // The region checks above bound manifest_len by the file length.
  std::vector<std::uint8_t> region(static_cast<std::size_t>(footer->manifest_len));
  if (auto r = file->read_at(footer->manifest_offset, region); !r) return std::unexpected(r.error());
  if (footer->manifest_len <= 11) return std::unexpected(PackageError::invalid("manifest is too short"));

  const std::span<const std::uint8_t> all(region);
  auto plain = crypto::aes_gcm_open(package.content_key, all.first<12>(), manifest_aad(), all.subspan(12));
  if (!plain) return std::unexpected(PackageError::authentication());
  if (crypto::sha256(*plain) != footer->manifest_hash) {
    secure_release(*plain);
    return std::unexpected(PackageError::integrity());
  }
  auto manifest = parse_manifest(std::span<const std::uint8_t>(*plain));
  secure_release(*plain);
  if (!manifest) return std::unexpected(manifest.error());

  if (manifest->format_version != footer->version ||
      (manifest->format_version != kFormatVersion1 && manifest->format_version != kFormatVersion2) ||
      manifest->package_id != footer->package_id) {
    return std::unexpected(PackageError::invalid("manifest does not match footer"));
  }

  for (FileRecord& record : manifest->files) {
    if (auto valid = validate_resource_path(record.path); !valid) return std::unexpected(valid.error());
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

  // The declared length must be what the chunks add up to before it is
  // trusted as an allocation size.
  std::uint64_t declared = 0;
  for (const ChunkRecord& chunk : record.chunks) {
    if (__builtin_add_overflow(declared, std::uint64_t{chunk.original_len}, &declared)) {
      return std::unexpected(PackageError::integrity());
    }
  }
  if (declared != record.original_len) return std::unexpected(PackageError::integrity());

  std::vector<std::uint8_t> content;
  try {
    content.reserve(static_cast<std::size_t>(record.original_len));
  } catch (const std::exception&) {
    return std::unexpected(PackageError::io("cannot allocate " + std::to_string(record.original_len) + " bytes"));
  }
  Scratch scratch;
  crypto::Sha256 whole;
  for (std::size_t i = 0; i < record.chunks.size(); ++i) {
    const std::size_t old = content.size();
    if (auto r = append_chunk(package, *file, record, i, scratch, content); !r) {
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
  std::uint64_t count = 0;
  for (const auto& [path, record] : package.files) {
    auto data = read_resource(package, path);
    if (!data) return std::unexpected(data.error());
    secure_release(data->bytes);
    ++count;
  }
  return count;
}

}  // namespace zeft
