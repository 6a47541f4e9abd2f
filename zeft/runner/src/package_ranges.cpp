/*
 * Answers lookups and byte ranges from an open package, with both ends of a range inclusive. A
 * format-1 record is decrypted as one block and then cut, while other formats walk the chunk list,
 * adding up original lengths to find the chunks that overlap the range. The result comes either as
 * one buffer or as a ResourcePieces object that yields a part per call. Decrypted buffers that are
 * not handed to the caller go through secure_release, on error paths too, and new exits must keep
 * to that.
 */
#include "package_ranges.hpp"

#include <algorithm>

#include "limits.hpp"
#include "zeft/secure.hpp"

namespace zeft::runner {
namespace {

PackageError invalid_range() { return PackageError::invalid("requested resource range is invalid"); }

}  // namespace

// Answers from the record alone, without opening the package file. The path returned is that of
// the entry found, not the caller's spelling.
PackageResult<ResourceInfo> lookup_resource_info(const OpenPackage& package, std::string_view path) {
  auto entry = find_resource(package, path);
  if (!entry) return std::unexpected(entry.error());
  return ResourceInfo{entry->record->original_len, entry->path, entry->record->mime};
}

PackageResult<ResourceData> read_resource_range(const OpenPackage& package, std::string_view path, std::uint64_t start,
                                                std::uint64_t end) {
  auto entry = find_resource(package, path);
  if (!entry) return std::unexpected(entry.error());
  const FileRecord& record = *entry->record;
  // Since end must lie below the length, a 100-byte record accepts 0 to 99 and an empty record
  // accepts no range. The arithmetic below relies on this: end + 1 cannot wrap and end - start
  // cannot go negative.
  if (start > end || end >= record.original_len) return std::unexpected(invalid_range());

  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());

  if (package.format_version == 1) {
    auto block = read_file_block(package, *file, record);
    if (!block) return std::unexpected(block.error());
    // Bounds are held below 2^32 before they become iterator offsets. The block is already
    // decrypted here, so this exit has to release it as well.
    if (start >= kAddressLimit || end >= kAddressLimit) {
      secure_release(*block);
      return std::unexpected(PackageError::invalid("range is too large"));
    }
    std::vector<std::uint8_t> out(block->begin() + static_cast<std::ptrdiff_t>(start),
                                  block->begin() + static_cast<std::ptrdiff_t>(end) + 1);
    secure_release(*block);
    return ResourceData{record.mime, std::move(out)};
  }

  // At least 1 after the check above: start 10 and end 19 give 10.
  const std::uint64_t length = end - start + 1;
  if (length > kMaxRangeNumber) return std::unexpected(PackageError::invalid("range is too large"));
  std::vector<std::uint8_t> out;
  // With the full length reserved the inserts do not reallocate, so no partial copy of decrypted
  // bytes is left in a freed buffer.
  out.reserve(static_cast<std::size_t>(length));
  std::uint64_t chunk_offset = 0;
  for (std::size_t i = 0; i < record.chunks.size() && chunk_offset <= end; ++i) {
    const std::uint64_t chunk_end = chunk_offset + record.chunks[i].original_len;
    // chunk_end is exclusive, so a chunk ending exactly at start holds nothing of the range and is
    // passed over without being decrypted.
    if (chunk_end <= start) {
      chunk_offset = chunk_end;
      continue;
    }
    auto plain = read_chunk(package, *file, record, i);
    if (!plain) {
      secure_release(out);
      return std::unexpected(plain.error());
    }
    // from and to are offsets inside this chunk, with to exclusive. With 100-byte chunks and the
    // range 150 to 249, chunk 0 is skipped, chunk 1 gives 50 to 100 and chunk 2 gives 0 to 50,
    // together the 100 bytes asked for.
    const std::uint64_t from = start > chunk_offset ? start - chunk_offset : 0;
    const std::uint64_t to = std::min(chunk_end, end + 1) - chunk_offset;
    if (to > plain->size() || from > to) {  // a chunk shorter than its record says
      secure_release(*plain);
      secure_release(out);
      return std::unexpected(PackageError::integrity());
    }
    out.insert(out.end(), plain->begin() + static_cast<std::ptrdiff_t>(from),
               plain->begin() + static_cast<std::ptrdiff_t>(to));
    secure_release(*plain);
    chunk_offset = chunk_end;
  }
  // Catches a record whose chunks add up to less than its stated length, where the loop runs out
  // of chunks before reaching end.
  if (out.size() != length) {
    secure_release(out);
    return std::unexpected(PackageError::integrity());
  }
  return ResourceData{record.mime, std::move(out)};
}

namespace {

// Keeps the package open while its stream runs.
class PackagePieces final : public ResourcePieces {
 public:
  PackagePieces(std::shared_ptr<const OpenPackage> package, PieceStream stream)
      : package_(std::move(package)), stream_(std::move(stream)) {}
  PackageResult<std::span<const std::uint8_t>> next() override { return stream_.next(); }

 private:
  // Declared before stream_ so that it is destroyed after it; the stream was started on this
  // package.
  std::shared_ptr<const OpenPackage> package_;
  PieceStream stream_;
};

// A range of a chunked record a covering chunk at a time: one chunk is held
// at once, however long the range.
class RangePieces final : public ResourcePieces {
 public:
  // Expects a range already checked against the record, because next() computes end_ + 1 and end_
  // - start_ without testing them.
  RangePieces(std::shared_ptr<const OpenPackage> package, const FileRecord& record, PackageFile file,
              std::uint64_t start, std::uint64_t end)
      : package_(std::move(package)), record_(record), file_(std::move(file)), start_(start), end_(end) {}
  ~RangePieces() override { secure_release(chunk_); }

  // The span points into chunk_, so it is valid only until the next call or the destruction of
  // this object. An empty span is returned once the chunks covering the range are used up.
  PackageResult<std::span<const std::uint8_t>> next() override {
    secure_release(chunk_);
    while (index_ < record_.chunks.size() && offset_ <= end_) {
      const std::uint64_t chunk_end = offset_ + record_.chunks[index_].original_len;
      // Index and offset move on before the read, so a later call resumes at the following chunk.
      // A chunk that failed is not retried, and its bytes stay out of given_, so the final count
      // check fails too.
      const std::size_t i = index_++;
      const std::uint64_t chunk_start = offset_;
      offset_ = chunk_end;
      if (chunk_end <= start_) continue;
      auto plain = read_chunk(*package_, file_, record_, i);
      if (!plain) return std::unexpected(plain.error());
      chunk_ = std::move(*plain);
      // Same arithmetic as in read_resource_range: for start_ 150 and a chunk covering 100 to 199,
      // from is 50.
      const std::uint64_t from = start_ > chunk_start ? start_ - chunk_start : 0;
      const std::uint64_t to = std::min(chunk_end, end_ + 1) - chunk_start;
      if (to > chunk_.size() || from > to) return std::unexpected(PackageError::integrity());
      given_ += to - from;
      return std::span<const std::uint8_t>(chunk_).subspan(static_cast<std::size_t>(from),
                                                           static_cast<std::size_t>(to - from));
    }
    // The chunks must cover the whole range.
    if (given_ != end_ - start_ + 1) return std::unexpected(PackageError::integrity());
    return std::span<const std::uint8_t>{};
  }

 private:
  std::shared_ptr<const OpenPackage> package_;
  // A reference to the record found through the package, which package_ keeps alive as long as
  // this object.
  const FileRecord& record_;
  PackageFile file_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::size_t index_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t given_ = 0;
  std::vector<std::uint8_t> chunk_;
};

}  // namespace

PackageResult<std::unique_ptr<ResourcePieces>> PackageSource::read_range_in_pieces(std::string_view path,
                                                                                   std::uint64_t start,
                                                                                   std::uint64_t end) const {
  auto entry = find_resource(*package_, path);
  if (!entry) return std::unexpected(entry.error());
  const FileRecord& record = *entry->record;
  // Format-1 blocks are decrypted whole anyway.
  if (package_->format_version == 1) return ResourceSource::read_range_in_pieces(path, start, end);
  // The range is checked before the file is opened, so a bad request costs no file access.
  if (start > end || end >= record.original_len) return std::unexpected(invalid_range());
  auto file = open_package_file(*package_);
  if (!file) return std::unexpected(file.error());
  // The pieces get their own share of the package and own the open file, so they may outlive this
  // PackageSource.
  return std::make_unique<RangePieces>(package_, record, std::move(*file), start, end);
}

// Reads the whole resource through PieceStream and does not branch on the format version here.
PackageResult<std::unique_ptr<ResourcePieces>> PackageSource::read_in_pieces(std::string_view path) const {
  auto entry = find_resource(*package_, path);
  if (!entry) return std::unexpected(entry.error());
  auto stream = PieceStream::start(*package_, *entry->record);
  if (!stream) return std::unexpected(stream.error());
  return std::make_unique<PackagePieces>(package_, std::move(*stream));
}

}  // namespace zeft::runner
