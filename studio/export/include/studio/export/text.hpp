#pragma once
// Small text helpers shared by the studio's export and network commands:
// trimming the way the pages' inputs are trimmed, and lenient UTF-8 decoding
// of bytes that come from child processes and the network.
#include <string>
#include <string_view>

namespace studio::text {

// Removes Unicode White_Space (ASCII and the other spaces) at both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view s);

// Decodes bytes as UTF-8, replacing every invalid sequence by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// ASCII-only lower-casing; other bytes stay.
std::string ascii_lower(std::string_view s);

}  // namespace studio::text
