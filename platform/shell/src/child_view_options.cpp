/*
 * Reads a page's JSON arguments into plain view options. Numbers are forgiving, falling back or
 * being clamped, whereas a flag or colour of the wrong kind ends the parse with an error text for
 * the caller. The first such error is the one returned.
 */
#include "platform/shell/child_view_options.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace platform::shell {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A number rounded and kept within [least, int max]; `fallback` when absent or not a number.
int whole(const nlohmann::json& args, const char* key, int least, int fallback) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return fallback;
  const double value = it->get<double>();
  // Clamping would let a NaN through, and converting that to int is undefined.
  if (!std::isfinite(value)) return fallback;
  // Limited while still a double, since casting a value outside the int range is undefined. With a
  // least of 1, 0.4 rounds to 0 and becomes 1.
  const double limited =
      std::clamp(std::round(value), static_cast<double>(least), static_cast<double>(std::numeric_limits<int>::max()));
  return static_cast<int>(limited);
}

}  // namespace

std::optional<ViewColour> parse_view_colour(std::string_view text) {
  // Checked before the first character is read, so empty text is refused here.
  if (text.size() != 4 && text.size() != 7) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  int digits[6] = {};
  const std::size_t n = text.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    digits[i] = hex_digit(text[i + 1]);
    if (digits[i] < 0) return std::nullopt;
  }
  auto channel = [&](std::size_t i) {
    // A short digit stands for itself doubled, and 17 * d equals 16 * d + d: "#f80" gives 255,
    // 136, 0. The long form "#07090d" gives 7, 9, 13.
    return static_cast<std::uint8_t>(n == 3 ? digits[i] * 17 : digits[2 * i] * 16 + digits[2 * i + 1]);
  };
  return ViewColour{channel(0), channel(1), channel(2)};
}

std::expected<ChildViewOptions, std::string> parse_child_view_options(const nlohmann::json& args) {
  if (!args.is_object()) return std::unexpected("web view options must be an object");
  // Absent and null both mean false. Any other non-boolean is an error naming the key, so a text
  // such as "false" is not taken for a value.
  auto flag = [&](const char* key) -> std::expected<bool, std::string> {
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) return false;
    if (!it->is_boolean()) return std::unexpected(std::string("web view option ") + key + " must be true or false");
    return it->get<bool>();
  };
  ChildViewOptions options;
  options.x = whole(args, "x", 0, 0);
  options.y = whole(args, "y", 0, 0);
  options.width = whole(args, "width", 1, 1);
  options.height = whole(args, "height", 1, 1);
  const auto focus = flag("focus");
  if (!focus) return std::unexpected(focus.error());
  options.focus = *focus;
  const auto devtools = flag("devtools");
  if (!devtools) return std::unexpected(devtools.error());
  options.developer_tools = *devtools;
  const auto drag_drop = flag("dragDropEnabled");
  if (!drag_drop) return std::unexpected(drag_drop.error());
  // The shell never turns drops into native events: a view that needs them cannot be made.
  if (*drag_drop) return std::unexpected("native drag and drop is not offered for web views");
  // Null counts as absent and leaves the background unset; a value that is not a string shares the
  // error of an unreadable colour.
  if (const auto it = args.find("backgroundColor"); it != args.end() && !it->is_null()) {
    const auto colour = it->is_string() ? parse_view_colour(it->get<std::string>()) : std::nullopt;
    if (!colour) return std::unexpected("web view option backgroundColor must be a colour like #07090d");
    options.background = colour;
  }
  return options;
}

}  // namespace platform::shell
