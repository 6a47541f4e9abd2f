#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace studio::exporting {

// Strict standard base64 (RFC 4648 alphabet, '=' padding where needed).
// Errors are English details naming the offending symbol and offset.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace studio::exporting
