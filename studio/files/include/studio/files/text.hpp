#pragma once
// Text forms shared by the file commands: trimming of page arguments, the
// display form of paths and failure details (base64 is studio/base64).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace studio::files {

// Drops leading and trailing Unicode white space (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view text);

// A path argument from a page: trimmed; empty when it holds a NUL byte, which
// the system would silently cut the path at.
std::filesystem::path path_argument(std::string_view text);

// The path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string display_form(const std::filesystem::path& path);
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The operating system's text for a failed file operation.
std::string os_error_text(const std::error_code& ec);
std::string os_error_text(int err);

}  // namespace studio::files
