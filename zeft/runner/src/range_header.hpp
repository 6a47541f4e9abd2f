#pragma once
// The `range` request header grammar: one "bytes=" range, never a list.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zeft::runner {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  bool operator==(const ByteRange&) const = default;
};

// Answers the satisfiable range, or nothing when the value is unsatisfiable.
// `total` is the plain length of the resource (below the address limit).
std::optional<ByteRange> parse_range_header(std::string_view value, std::uint64_t total);

// True when the value holds only visible ASCII (0x20 to 0x7E) and tabs.
bool is_acceptable_header_value(std::string_view value);

}  // namespace zeft::runner
