#pragma once
// What a page asks for when it creates a child web view in its window: the
// place and size (logical pixels), whether the view takes the focus, whether
// its developer tools may open, its background colour, and native drag and
// drop, which the shell does not offer (drops reach the page's own handlers).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform::shell {

struct ViewColour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const ViewColour&) const = default;
};

struct ChildViewOptions {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  bool focus = false;
  bool developer_tools = false;
  std::optional<ViewColour> background;
};

// "#rgb" or "#rrggbb", either case; nothing for any other text.
std::optional<ViewColour> parse_view_colour(std::string_view text);

// The arguments of "webview.create" (`x`, `y`, `width`, `height`, `focus`,
// `devtools`, `dragDropEnabled`, `backgroundColor`); positions at least 0 and
// sizes at least 1, rounded to whole pixels.
std::expected<ChildViewOptions, std::string> parse_child_view_options(const nlohmann::json& args);

}  // namespace platform::shell
