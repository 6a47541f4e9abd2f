#include "zeft/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "file_io.hpp"
#include "open_observer.hpp"
#include "piece_reader.hpp"
#include "zeft/crypto.hpp"
#include "zeft/resource_path.hpp"
#include "zeft/secure.hpp"

namespace zeft {

using namespace detail;

namespace {

void wipe_key(ContentKey& key) {
  // Byte by byte through a volatile pointer so the stores cannot be elided.
  volatile std::uint8_t* p = key.data();
  for (std::size_t i = 0; i < key.size(); ++i) p[i] = 0;
}

}  // namespace

// ------------------------------------------------------------ file table

namespace {

bool path_less(const FileRecord& record, std::string_view path) { return record.path < path; }

}  // namespace

const FileRecord* FileTable::find(std::string_view path) const {
  auto it = std::lower_bound(records_.begin(), records_.end(), path, path_less);
  return it != records_.end() && it->path == path ? &*it : nullptr;
}

const FileRecord& FileTable::at(std::string_view path) const {
  const FileRecord* record = find(path);
  if (record == nullptr) throw std::out_of_range("no such resource: " + std::string(path));
  return *record;
}

// Fills a table in manifest order. Books are packed in path order, so a record
// usually only has to follow the last one; records out of order switch on an
// index by path for the remaining checks, and the table is sorted at the end.
class FileTableBuilder {
 public:
  explicit FileTableBuilder(FileTable& table) : records_(table.records_) {}

  bool contains(std::string_view path) const {
    if (index_) return index_->contains(path);
    return std::binary_search(records_.begin(), records_.end(), path, Less{});
  }

  // False (and the record is dropped) when its path is already there.
  bool add(FileRecord&& record) {
    if (!index_) {
      if (records_.empty() || records_.back().path < record.path) {
        records_.push_back(std::move(record));
        return true;
      }
      if (records_.back().path == record.path) return false;
      index_.emplace(ByIndex{&records_});
      for (std::size_t i = 0; i < records_.size(); ++i) index_->insert(index_->end(), i);
    }
    if (index_->contains(std::string_view(record.path))) return false;
    records_.push_back(std::move(record));
    index_->insert(records_.size() - 1);
    return true;
  }

  void clear() {
    index_.reset();
    records_.clear();
  }

  // Room for the records a manifest of this length holds at most when
  // written as the writer writes them, so the table is built in place rather
  // than moved at every doubling (address space only: untouched room costs
  // no memory).
  void reserve_for(std::uint64_t manifest_len) {
    constexpr std::uint64_t kShortestRecord = 256;
    records_.reserve(static_cast<std::size_t>(manifest_len / kShortestRecord));
  }

  void finish() {
    if (!index_) return;
    index_.reset();
    std::sort(records_.begin(), records_.end(),
              [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; });
  }

 private:
  struct Less {
    bool operator()(const FileRecord& r, std::string_view p) const { return r.path < p; }
    bool operator()(std::string_view p, const FileRecord& r) const { return p < r.path; }
  };
  struct ByIndex {
    using is_transparent = void;
    const std::vector<FileRecord>* records;
    std::string_view at(std::size_t i) const { return (*records)[i].path; }
    bool operator()(std::size_t a, std::size_t b) const { return at(a) < at(b); }
    bool operator()(std::size_t a, std::string_view b) const { return at(a) < b; }
    bool operator()(std::string_view a, std::size_t b) const { return a < at(b); }
  };

  std::vector<FileRecord>& records_;
  std::optional<std::set<std::size_t, ByIndex>> index_;
};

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

PackageFile::PackageFile(PackageFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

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
  // Every read opens its own handle, so this runs once per read: one
  // status call serves both the directory check and the length.
  std::uint64_t size = 0;
  auto file = detail::File::open_read(path, size);
  if (!file) return std::unexpected(file.error());
  return PackageFile(file->release(), size);
}

// ------------------------------------------------------------------ opening

namespace {

// Decrypts, hashes and parses the manifest region in pieces, so neither the
// text nor a tree of it is ever held whole. Records reach `on_file` before
// the tag has been checked, so the sink must only keep them where a failure
// discards them; the answer is a failure unless the tag and the hash hold.
PackageResult<Manifest> read_sealed_manifest(const PackageFile& file, const PackageFooter& footer,
                                             const ContentKey& key, const FileRecordSink& on_file,
                                             const std::function<void()>& forget_records) {
  if (footer.manifest_len < kNonceLen + kTagLen) return std::unexpected(PackageError::authentication());
  Nonce nonce{};
  if (auto r = file.read_at(footer.manifest_offset, nonce); !r) return std::unexpected(r.error());
  const std::uint64_t body_at = footer.manifest_offset + kNonceLen;
  const std::uint64_t body = footer.manifest_len - kNonceLen - kTagLen;

  constexpr std::size_t kPiece = 64 * 1024;
  std::optional<crypto::AesGcmOpener> opener;
  opener.emplace(key, nonce, manifest_aad());
  crypto::Sha256 hash;
  std::vector<std::uint8_t> sealed(static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body)));
  std::vector<std::uint8_t> plain(sealed.size());
  std::uint64_t done = 0;
  std::optional<PackageError> read_error;
  auto next = [&]() -> PackageResult<std::span<const std::uint8_t>> {
    if (done == body) return std::span<const std::uint8_t>{};
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, body - done));
    const std::span<std::uint8_t> in(sealed.data(), n);
    const std::span<std::uint8_t> out(plain.data(), n);
    if (auto r = file.read_at(body_at + done, in); !r) {
      read_error = r.error();
      return std::unexpected(r.error());
    }
    if (!opener->update(in, out)) {
      read_error = PackageError::authentication();
      return std::unexpected(*read_error);
    }
    hash.update(out);
    done += n;
    return std::span<const std::uint8_t>(out);
  };
  // Reading again from the start (when the fast reader gave up) decrypts
  // and hashes afresh, and the records taken so far are forgotten.
  auto rewind = [&]() -> PackageResult<void> {
    if (read_error) return std::unexpected(*read_error);
    secure_zero(plain);
    done = 0;
    opener.emplace(key, nonce, manifest_aad());
    hash = crypto::Sha256();
    forget_records();
    return {};
  };
  auto parsed = parse_manifest(ManifestSource{body, next, rewind}, on_file);
  // A parse that stopped early still has the rest checked: the tag and the
  // hash come before anything the text says.
  while (!read_error) {
    auto piece = next();
    if (!piece || piece->empty()) break;
  }
  secure_release(plain);
  if (read_error) return std::unexpected(*read_error);
  std::array<std::uint8_t, kTagLen> tag{};
  if (auto r = file.read_at(body_at + body, tag); !r) return std::unexpected(r.error());
  if (!opener->finish(tag)) return std::unexpected(PackageError::authentication());
  if (hash.finish() != footer.manifest_hash) return std::unexpected(PackageError::integrity());
  return parsed;
}

}  // namespace

PackageResult<OpenPackage> open_package(const std::filesystem::path& path) {
  return detail::open_package_observed(path, {});
}

PackageResult<OpenPackage> detail::open_package_observed(const std::filesystem::path& path,
                                                         const OpenObserver& observer) {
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
  // What reading needs is known before the records: a caller may start on
  // them as they arrive.
  package.package_path = path;
  package.format_version = footer->version;
  package.package_id = footer->package_id;
  package.data_offset = footer->data_offset;

  // The region checks above bound manifest_len by the file length; the
  // limit keeps a hostile one from costing more than a real book needs.
  if (footer->manifest_len > kMaxManifestLen) return std::unexpected(PackageError::invalid("manifest is too large"));
  if (footer->manifest_len <= 11) return std::unexpected(PackageError::invalid("manifest is too short"));

  // Records go straight into the table as they are read. Lookups turn '\\'
  // into '/', so two records that differ only there would answer for each
  // other (one could never be read or verified): the few paths holding a
  // backslash are kept as looked up to catch that. The first bad record is
  // reported once the manifest has been checked whole, as reading it first
  // and then its records would.
  FileTableBuilder table(package.files);
  table.reserve_for(footer->manifest_len);
  std::set<std::string> backslashed;
  std::optional<PackageError> bad_record;
  auto take = [&](FileRecord&& record) -> PackageResult<void> {
    if (bad_record) return {};
    if (auto valid = validate_resource_path(record.path); !valid) {
      bad_record = valid.error();
      return {};
    }
    bool collides = false;
    if (record.path.find('\\') == std::string::npos) {
      collides = backslashed.contains(record.path);
    } else {
      std::string as_looked_up = record.path;
      std::replace(as_looked_up.begin(), as_looked_up.end(), '\\', '/');
      collides = table.contains(as_looked_up) || !backslashed.insert(std::move(as_looked_up)).second;
    }
    if (collides) {
      bad_record = PackageError::invalid("duplicate resource path");
      return {};
    }
    if (observer.record) observer.record(record);
    if (!table.add(std::move(record))) bad_record = PackageError::invalid("duplicate resource path");
    return {};
  };
  auto forget = [&] {
    table.clear();
    backslashed.clear();
    bad_record.reset();
    if (observer.forget) observer.forget();
  };
  if (observer.ready) observer.ready(package);
  auto manifest = read_sealed_manifest(*file, *footer, package.content_key, take, forget);
  if (!manifest) return std::unexpected(manifest.error());

  if (manifest->format_version != footer->version ||
      (manifest->format_version != kFormatVersion1 && manifest->format_version != kFormatVersion2) ||
      manifest->package_id != footer->package_id) {
    return std::unexpected(PackageError::invalid("manifest does not match footer"));
  }
  if (bad_record) return std::unexpected(*bad_record);
  table.finish();
  if (!package.files.contains(manifest->entry_path)) return std::unexpected(PackageError::missing_entry());

  package.metadata = std::move(manifest->metadata);
  package.entry_path = std::move(manifest->entry_path);
  return package;
}

// ------------------------------------------------------------------ reading

PackageResult<ResourceEntry> find_resource(const OpenPackage& package, std::string_view path) {
  auto normalized = normalize_resource_path(path);
  if (!normalized) return std::unexpected(normalized.error());
  const FileRecord* record = package.files.find(*normalized);
  if (record == nullptr) return std::unexpected(PackageError::invalid("resource not found: " + *normalized));
  return ResourceEntry{std::move(*normalized), record};
}

PackageResult<std::vector<std::uint8_t>> read_chunk(const OpenPackage& package, const PackageFile& file,
                                                    const FileRecord& record, std::size_t chunk_index) {
  if (chunk_index >= record.chunks.size()) return std::unexpected(PackageError::integrity());
  const ChunkRecord& chunk = record.chunks[chunk_index];
  if (auto r = check_piece(package, file, chunk.offset, chunk.encrypted_len, chunk.original_len, kMaxChunkLen); !r) {
    return std::unexpected(r.error());
  }
  ScratchLease scratch;
  std::vector<std::uint8_t> out;
  const auto aad = chunk_aad(package.package_id, record.id, chunk_index);
  if (auto r = append_piece(package, file, chunk_piece(record, chunk_index, aad), *scratch, out, true); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

PackageResult<std::vector<std::uint8_t>> read_file_block(const OpenPackage& package, const PackageFile& file,
                                                         const FileRecord& record) {
  ScratchLease scratch;
  std::vector<std::uint8_t> out;
  if (auto r = append_block(package, file, record, *scratch, out); !r) return std::unexpected(r.error());
  return out;
}

namespace {

// Room made ahead of the content on the record's word alone is bounded, so
// a forged length costs at most this much address space; the content of a
// larger record grows as it is really read.
constexpr std::uint64_t kReserveAhead = 64ull * 1024 * 1024;

PackageResult<std::vector<std::uint8_t>> read_chunked(const OpenPackage& package, const PackageFile& file,
                                                      const FileRecord& record) {
  if (auto r = check_chunk_list(package, file, record); !r) return std::unexpected(r.error());
  std::vector<std::uint8_t> content;
  ScratchLease scratch;
  const std::size_t n = record.chunks.size();
  if (n == 0) {
    if (crypto::sha256({}) != record.hash) return std::unexpected(PackageError::integrity());
    return content;
  }
  if (n == 1) {
    // One chunk is the whole file: its verified hash must be the file's.
    const auto aad = chunk_aad(package.package_id, record.id, 0);
    if (auto r = append_piece(package, file, chunk_piece(record, 0, aad), *scratch, content, true); !r) {
      return std::unexpected(r.error());
    }
    if (record.chunks[0].hash != record.hash) {
      secure_release(content);
      return std::unexpected(PackageError::integrity());
    }
    return content;
  }

  // Several chunks: decode into room reserved once (so earlier chunks never
  // move) while the lane checks the chunk before.
  const bool reserved = record.original_len <= kReserveAhead;
  if (reserved) {
    try {
      content.reserve(static_cast<std::size_t>(record.original_len));
    } catch (const std::exception&) {
      return std::unexpected(PackageError::io("cannot allocate " + std::to_string(record.original_len) + " bytes"));
    }
  }
  // Two lanes: the chunks' hashes and the whole file's run side by side.
  std::optional<CheckLane> lane;
  std::optional<CheckLane> whole_lane;
  if (reserved) {
    lane.emplace();
    whole_lane.emplace();
  }
  const auto whole = std::make_shared<crypto::Sha256>();
  PackageResult<void> r;
  for (std::size_t i = 0; i < n && r; ++i) {
    const std::size_t old = content.size();
    const auto aad = chunk_aad(package.package_id, record.id, i);
    if (!reserved) r = make_room(content, record.chunks[i].original_len, record.original_len);
    if (r) r = append_piece(package, file, chunk_piece(record, i, aad), *scratch, content, !reserved);
    if (!r) break;
    const std::span<const std::uint8_t> plain = std::span(content).subspan(old);
    if (!reserved) {
      whole->update(plain);
    } else if (!queue_checks(*lane, record, i, plain, whole, &*whole_lane)) {
      r = std::unexpected(PackageError::integrity());
    }
  }
  // An earlier chunk's failed check comes before a later chunk's error.
  if (lane) {
    const bool chunks_ok = lane->finish();
    const bool whole_ok = whole_lane->finish();
    if (!chunks_ok || !whole_ok) r = std::unexpected(PackageError::integrity());
  }
  if (r && !reserved && whole->finish() != record.hash) r = std::unexpected(PackageError::integrity());
  if (!r) {
    secure_release(content);
    return std::unexpected(r.error());
  }
  return content;
}

}  // namespace

PackageResult<ResourceData> read_resource(const OpenPackage& package, std::string_view path) {
  auto entry = find_resource(package, path);
  if (!entry) return std::unexpected(entry.error());
  const FileRecord& record = *entry->record;
  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());
  auto content = package.format_version == kFormatVersion1 ? read_file_block(package, *file, record)
                                                           : read_chunked(package, *file, record);
  if (!content) return std::unexpected(content.error());
  return ResourceData{record.mime, std::move(*content)};
}
}  // namespace zeft
