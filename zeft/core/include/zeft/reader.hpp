// Opening a package and reading its resources: whole, verified resources,
// and the per-chunk access that ranged reads build on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zeft/container.hpp"
#include "zeft/error.hpp"
#include "zeft/manifest.hpp"

namespace zeft {

// The file records of an opened package, sorted by path (byte order), each
// path held once (in its record). Books can hold tens of thousands of files,
// so this is a plain sorted array rather than a tree of nodes with the path
// copied into each key.
class FileTable {
 public:
  using const_iterator = std::vector<FileRecord>::const_iterator;

  // Exact, byte-for-byte lookup; null when there is no such record.
  const FileRecord* find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path) != nullptr; }
  // Throws std::out_of_range when there is no such record.
  const FileRecord& at(std::string_view path) const;

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }
  void clear() { std::vector<FileRecord>().swap(records_); }

 private:
  friend class FileTableBuilder;
  std::vector<FileRecord> records_;
};

// An opened book program; read-only after opening. Holds no open file: every
// read opens its own handle, so reads may run on several threads at once.
// Dropping it releases it (the content key is zeroed).
struct OpenPackage {
  std::filesystem::path package_path;
  std::uint16_t format_version = 0;
  PackageId package_id{};
  std::uint64_t data_offset = 0;
  BookMetadata metadata;
  std::string entry_path;
  FileTable files;
  ContentKey content_key{};

  OpenPackage() = default;
  OpenPackage(const OpenPackage&) = delete;
  OpenPackage& operator=(const OpenPackage&) = delete;
  OpenPackage(OpenPackage&& other) noexcept;
  OpenPackage& operator=(OpenPackage&& other) noexcept;
  ~OpenPackage();
};

struct ResourceData {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};

PackageResult<OpenPackage> open_package(const std::filesystem::path& path);

// The whole plain content of one resource, decrypted and verified.
PackageResult<ResourceData> read_resource(const OpenPackage& package, std::string_view path);

// Reads one resource as a stream of pieces, so its first bytes can be passed
// on at once and no more than one sealed chunk and a few pieces are held,
// whatever length the record declares. A piece leaves only once its chunk's
// tag has been accepted; the chunk's hash and the whole file's are checked
// beside the decoding, and the last piece is held back until every one has
// passed, so a reader passing pieces on never hands out the complete content
// of a file that fails (the stream fails instead). Each stream holds its own
// handle on the package file; the package and the record must outlive it.
class PieceStream {
 public:
  static PackageResult<PieceStream> start(const OpenPackage& package, const FileRecord& record);
  PieceStream(PieceStream&&) noexcept;
  PieceStream& operator=(PieceStream&&) noexcept;
  ~PieceStream();  // wipes every plain byte it held

  // The next piece of the content, valid until the next call; empty once
  // everything was handed out. The first failure ends the stream (later
  // calls repeat it).
  PackageResult<std::span<const std::uint8_t>> next();
  bool done() const;

 private:
  struct State;
  explicit PieceStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Reads and verifies every resource; answers how many were verified.
PackageResult<std::uint64_t> verify_all_resources(const OpenPackage& package);

// open_package and verify_all_resources in one, with the same answers: the
// records are verified while the manifest is still being read, and what was
// found counts only once the manifest has passed its own checks. `verified`
// is meaningful only when `opened` holds the package.
struct OpenedAndVerified {
  PackageResult<OpenPackage> opened;
  PackageResult<std::uint64_t> verified;
};
OpenedAndVerified open_and_verify(const std::filesystem::path& path);

// Zeroes the content key (byte by byte, not optimised away) and frees the
// package's records. Runs on every drop of an OpenPackage.
void release_package(OpenPackage& package);

// --- Building blocks of ranged reads -------------------------------------

struct ResourceEntry {
  std::string path;          // the normalised path
  const FileRecord* record;  // points into package.files
};

// Normalises the path and looks it up; Invalid "resource not found: {}"
// (normalised path) when there is no such record.
PackageResult<ResourceEntry> find_resource(const OpenPackage& package, std::string_view path);

// One read handle on the package file; open one per call that reads.
class PackageFile {
 public:
  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile();

  std::uint64_t size() const { return size_; }

  // Exactly dest.size() bytes at the absolute file offset; a short read is Io.
  PackageResult<void> read_at(std::uint64_t offset, std::span<std::uint8_t> dest) const;

 private:
  friend PackageResult<PackageFile> open_package_file(const std::filesystem::path& path);
  PackageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

PackageResult<PackageFile> open_package_file(const std::filesystem::path& path);
inline PackageResult<PackageFile> open_package_file(const OpenPackage& package) {
  return open_package_file(package.package_path);
}

// Reads, decrypts, decompresses (bounded by the chunk's original_len) and
// verifies chunk `chunk_index` of a format-2 record. The caller zeroes the
// plain bytes (secure_release) when done.
PackageResult<std::vector<std::uint8_t>> read_chunk(const OpenPackage& package, const PackageFile& file,
                                                    const FileRecord& record, std::size_t chunk_index);

// The same for the single encrypted block of a format-1 record.
PackageResult<std::vector<std::uint8_t>> read_file_block(const OpenPackage& package, const PackageFile& file,
                                                         const FileRecord& record);

}  // namespace zeft
