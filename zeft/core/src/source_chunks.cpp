/*
 * Pumps a file through one reused buffer to a callback, which must be done with its span on return
 * because the next read overwrites it.
 */
#include "source_chunks.hpp"

namespace zeft::detail {

PackageResult<void> read_source_chunks(
    File& in, std::uint64_t expected_size, std::span<std::uint8_t> buffer, const std::filesystem::path& source,
    const std::function<PackageResult<void>(std::span<const std::uint8_t>)>& on_chunk) {
  auto changed = [&] {
    return std::unexpected(PackageError::io("file changed size while it was read: " + source.string()));
  };
  std::uint64_t total = 0;
  while (true) {
    auto n = in.read_fill(buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    total += *n;
    // Tested before the callback runs, so a chunk that passes the expected size is not handed on.
    if (total > expected_size) return changed();
    if (auto r = on_chunk(buffer.first(*n)); !r) return r;
  }
  if (total != expected_size) return changed();
  return {};
}

}  // namespace zeft::detail
