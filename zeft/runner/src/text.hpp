#pragma once
// Small text helpers shared by the reader stub's request, bridge and title logic.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zeft::runner {

// Removes Unicode white space (the White_Space property) at both ends of UTF-8 text.
std::string_view trim_white(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// Each '%' followed by two hexadecimal digits becomes that byte; any other '%' stays.
std::string percent_decode(std::string_view text);

// The first `count` Unicode scalar values of valid UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// Strict unsigned decimal: an optional leading '+', then one or more digits, nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace zeft::runner
