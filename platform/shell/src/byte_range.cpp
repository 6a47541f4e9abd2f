/*
 * Turns a Range header and a file size into the inclusive span of bytes to send. Headers it cannot
 * read lead to the whole file, while a readable range that covers no byte is unsatisfiable.
 */
#include "platform/shell/byte_range.hpp"

#include <charconv>
#include <string>

namespace platform::shell {
namespace {

// Outer spaces are dropped and the rest must be decimal digits only; a sign, other text or a value
// beyond 64 bits gives nothing.
std::optional<std::uint64_t> number(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangePlan plan_range(std::optional<std::string_view> header, std::uint64_t size, std::uint64_t max_chunk) {
  // An empty file gets 0 to 0, the same span as a one-byte file, because size - 1 would wrap
  // around.
  RangePlan whole{RangeKind::Whole, {0, size == 0 ? 0 : size - 1}};
  if (!header) return whole;
  std::string_view h = *header;
  while (!h.empty() && h.front() == ' ') h.remove_prefix(1);
  if (h.substr(0, 6) != "bytes=" || h.find(',') != std::string_view::npos) return whole;
  h.remove_prefix(6);
  const auto dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  const auto first_text = h.substr(0, dash);
  const auto last_text = h.substr(dash + 1);
  std::uint64_t first = 0, last = 0;
  const bool no_first = first_text.find_first_not_of(' ') == std::string_view::npos;
  const bool no_last = last_text.find_first_not_of(' ') == std::string_view::npos;
  if (no_first) {
    // Suffix range: the last N bytes.
    auto n = number(last_text);
    if (!n) return whole;
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    // For 1000 bytes, "bytes=-200" gives 800 to 999, and a suffix longer than the file starts at
    // 0. The chunk cap does not apply here.
    first = *n >= size ? 0 : size - *n;
    last = size - 1;
  } else {
    auto f = number(first_text);
    if (!f) return whole;
    first = *f;
    if (first >= size) return {RangeKind::Unsatisfiable, {}};
    if (no_last) {
      last = size - 1;
      // With first 100 and a cap of 50 the span ends at 149; a cap of 0 means no limit.
      if (max_chunk > 0 && last - first + 1 > max_chunk) last = first + max_chunk - 1;
    } else {
      auto l = number(last_text);
      if (!l || *l < first) return whole;
      // An end past the file is cut back: "900-5000" of 1000 bytes ends at 999. As first is below
      // size, the span stays non-empty.
      last = std::min(*l, size - 1);
    }
  }
  return {RangeKind::Partial, {first, last}};
}

}  // namespace platform::shell
