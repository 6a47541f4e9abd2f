#include "package_ranges.hpp"

#include <algorithm>

#include "limits.hpp"
#include "zeft/secure.hpp"

namespace zeft::runner {
namespace {

PackageError invalid_range() { return PackageError::invalid("requested resource range is invalid"); }

}  // namespace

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
  if (start > end || end >= record.original_len) return std::unexpected(invalid_range());

  auto file = open_package_file(package);
  if (!file) return std::unexpected(file.error());

  if (package.format_version == 1) {
    auto block = read_file_block(package, *file, record);
    if (!block) return std::unexpected(block.error());
    if (start >= kAddressLimit || end >= kAddressLimit) {
      secure_release(*block);
      return std::unexpected(PackageError::invalid("range is too large"));
    }
    std::vector<std::uint8_t> out(block->begin() + static_cast<std::ptrdiff_t>(start),
                                  block->begin() + static_cast<std::ptrdiff_t>(end) + 1);
    secure_release(*block);
    return ResourceData{record.mime, std::move(out)};
  }

  const std::uint64_t length = end - start + 1;
  if (length > kMaxRangeNumber) return std::unexpected(PackageError::invalid("range is too large"));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(length));
  std::uint64_t chunk_offset = 0;
  for (std::size_t i = 0; i < record.chunks.size() && chunk_offset <= end; ++i) {
    const std::uint64_t chunk_end = chunk_offset + record.chunks[i].original_len;
    if (chunk_end <= start) {
      chunk_offset = chunk_end;
      continue;
    }
    auto plain = read_chunk(package, *file, record, i);
    if (!plain) {
      secure_release(out);
      return std::unexpected(plain.error());
    }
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
  if (out.size() != length) {
    secure_release(out);
    return std::unexpected(PackageError::integrity());
  }
  return ResourceData{record.mime, std::move(out)};
}

namespace {

// Keeps the package open while its stepped read runs.
class PackageSteps final : public ResourceSteps {
 public:
  PackageSteps(std::shared_ptr<const OpenPackage> package, SteppedRead read)
      : package_(std::move(package)), read_(std::move(read)) {}
  PackageResult<std::size_t> next() override { return read_.next(); }
  bool done() const override { return read_.done(); }

 private:
  std::shared_ptr<const OpenPackage> package_;
  SteppedRead read_;
};

}  // namespace

PackageResult<std::unique_ptr<ResourceSteps>> PackageSource::read_in_steps(std::string_view path,
                                                                           std::span<std::uint8_t> dest) const {
  auto entry = find_resource(*package_, path);
  if (!entry) return std::unexpected(entry.error());
  auto read = SteppedRead::start(*package_, *entry->record, dest);
  if (!read) return std::unexpected(read.error());
  return std::make_unique<PackageSteps>(package_, std::move(*read));
}

}  // namespace zeft::runner
