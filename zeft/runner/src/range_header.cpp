/*
 * Turns a single-range header value into inclusive offsets that lie within the resource. Malformed
 * and unsatisfiable values both give nothing, so the caller cannot tell them apart.
 */
#include "range_header.hpp"

#include "limits.hpp"
#include "text.hpp"

namespace zeft::runner {

bool is_acceptable_header_value(std::string_view value) {
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

std::optional<ByteRange> parse_range_header(std::string_view value, std::uint64_t total) {
  // An empty resource has no satisfiable range, and `total - 1` below would wrap.
  if (total == 0) return std::nullopt;
  value = trim_white(value);
  constexpr std::string_view kPrefix = "bytes=";
  if (!value.starts_with(kPrefix)) return std::nullopt;
  value.remove_prefix(kPrefix.size());
  if (value.find(',') != std::string_view::npos) return std::nullopt;
  const auto dash = value.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = value.substr(0, dash);
  const std::string_view last = value.substr(dash + 1);

  if (!first.empty()) {
    const auto start = parse_unsigned(first, kMaxRangeNumber);
    if (!start || *start >= total) return std::nullopt;
    std::uint64_t end = total - 1;
    if (!last.empty()) {
      const auto parsed = parse_unsigned(last, kMaxRangeNumber);
      if (!parsed) return std::nullopt;
      // An end past the resource is cut back: "bytes=500-2000" of 1000 bytes gives 500 to 999.
      end = std::min(*parsed, total - 1);
    }
    if (end < *start) return std::nullopt;
    return ByteRange{*start, end};
  }
  if (last.empty()) return std::nullopt;
  const auto n = parse_unsigned(last, kMaxRangeNumber);
  if (!n || *n == 0) return std::nullopt;
  // The suffix form counts from the end: "bytes=-200" of 1000 gives 800 to 999, and "bytes=-5000"
  // gives the whole resource.
  return ByteRange{*n <= total ? total - *n : 0, total - 1};
}

}  // namespace zeft::runner
