#pragma once
// HTTP Range handling of the local-file scheme (single "bytes=" ranges).
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::shell {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

enum class RangeKind { Whole, Partial, Unsatisfiable };

struct RangePlan {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};

// Plans the answer for a file of `size` bytes; a malformed or multi-part header
// is ignored (whole file), as HTTP allows. `max_chunk` caps open-ended ranges.
RangePlan plan_range(std::optional<std::string_view> header, std::uint64_t size, std::uint64_t max_chunk);

}  // namespace platform::shell
