#pragma once
#include <string>
#include <string_view>

namespace zeft::runner {

std::string escape_html(std::string_view text);
// The small dark page shown when a book cannot be shown.
std::string render_error_page(std::string_view title, std::string_view message);

}  // namespace zeft::runner
