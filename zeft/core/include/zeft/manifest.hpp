// The package manifest: the records that describe the book and every packed
// file, and their compact JSON form in both directions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zeft/error.hpp"

namespace zeft {

using PackageId = std::array<std::uint8_t, 16>;
using Nonce = std::array<std::uint8_t, 12>;
using Sha256Digest = std::array<std::uint8_t, 32>;

struct ChunkRecord {
  std::uint64_t offset = 0;         // from the start of the data region
  std::uint64_t encrypted_len = 0;  // stored payload plus the 16-byte tag
  std::uint32_t original_len = 0;   // plain length after decompression
  bool compressed = false;
  Nonce nonce{};
  Sha256Digest hash{};  // of the plain content

  bool operator==(const ChunkRecord&) const = default;
};

struct FileRecord {
  std::uint64_t id = 0;
  std::string path;
  std::string mime;
  std::uint64_t offset = 0;
  std::uint64_t encrypted_len = 0;
  std::uint64_t original_len = 0;
  bool compressed = false;          // format 1 only
  Nonce nonce{};                    // format 1 only
  Sha256Digest hash{};              // of the whole plain content
  std::vector<ChunkRecord> chunks;  // format 2 only

  bool operator==(const FileRecord&) const = default;
};

struct BookMetadata {
  std::string title;
  std::string author;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> icon_path;

  bool operator==(const BookMetadata&) const = default;
};

struct Manifest {
  std::uint16_t format_version = 0;
  PackageId package_id{};
  BookMetadata metadata;
  std::string entry_path;
  std::vector<FileRecord> files;

  bool operator==(const Manifest&) const = default;
};

// Compact JSON, keys in record order, byte arrays as arrays of numbers.
PackageResult<std::vector<std::uint8_t>> serialize_manifest(const Manifest& manifest);

// The same text handed to `sink` in pieces (about a record each), so a large
// manifest is never held whole; a sink's failure ends the writing.
using ManifestSink = std::function<PackageResult<void>(std::string_view)>;
PackageResult<void> write_manifest_text(const Manifest& manifest, const ManifestSink& sink);

// The largest plain manifest that the given records justify. Reading refuses
// a larger text (its bulk would be white space or keys no record reads), and
// values under ignored keys are never kept.
std::uint64_t manifest_size_allowance(const Manifest& manifest);

// Strict reading: one value, no duplicate keys, only non-negative whole
// numbers that fit their field. Every failure is a Json error.
PackageResult<Manifest> parse_manifest(std::span<const std::uint8_t> bytes);
PackageResult<Manifest> parse_manifest(std::string_view text);

// Manifest text arriving in pieces: `size` is the whole text's length and
// `next` answers the next piece (empty at the end; it stays valid until the
// next call) or the failure that ends the reading.
// With `rewind`, reading may start over from the first piece: the text is
// then read by a fast reader for the common form, and only a text it does
// not take (anything unusual, every malformed one) is read again by the
// generic reader, after rewind() has also discarded what the sink took.
struct ManifestSource {
  std::uint64_t size = 0;
  std::function<PackageResult<std::span<const std::uint8_t>>()> next;
  std::function<PackageResult<void>()> rewind;
};

// Takes each file record as soon as it is complete; a failure ends the reading
// with that failure.
using FileRecordSink = std::function<PackageResult<void>(FileRecord&&)>;

// The same strict reading over a text in pieces, never holding the text or a
// tree of it. With a sink, file records go to it in text order and the
// answer's `files` stays empty; without one they are collected there. Bulk
// that the records read so far cannot justify ends the reading early.
PackageResult<Manifest> parse_manifest(const ManifestSource& source, const FileRecordSink& on_file = {});

}  // namespace zeft
