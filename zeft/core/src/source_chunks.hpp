// Reading one source file of a pack in chunk-size pieces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "file_io.hpp"
#include "zeft/error.hpp"

namespace zeft::detail {

// Fills `buffer` again and again from `in` and hands each filled part to
// `on_chunk`. The file must yield exactly `expected_size` bytes: a file that
// grows or shrinks while it is read fails with Io, since its record would not
// describe what was stored.
PackageResult<void> read_source_chunks(
    File& in, std::uint64_t expected_size, std::span<std::uint8_t> buffer, const std::filesystem::path& source,
    const std::function<PackageResult<void>(std::span<const std::uint8_t>)>& on_chunk);

}  // namespace zeft::detail
