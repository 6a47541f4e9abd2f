#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zeft::runner {

inline constexpr std::size_t kMaxTitleScalars = 256;

// Trimmed, CR and LF each become a space; nothing for empty or about:blank;
// at most 256 Unicode scalar values.
std::optional<std::string> sanitize_page_title(std::string_view title);
bool is_generic_title(std::string_view title);

// Script that tells the page the native full-screen state.
std::string fullscreen_state_script(bool active, bool leave);

}  // namespace zeft::runner
