/*
 * Prepares page titles for display and builds the script that reports the full-screen state to the
 * page.
 */
#include "titles.hpp"

#include "text.hpp"

namespace zeft::runner {

std::optional<std::string> sanitize_page_title(std::string_view title) {
  std::string text(trim_white(title));
  // Trimming came first, so only inner breaks are left here; "A\r\nB" gets two spaces.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  if (text.empty() || iequals_ascii(text, "about:blank")) return std::nullopt;
  return std::string(utf8_prefix(text, kMaxTitleScalars));
}

bool is_generic_title(std::string_view title) {
  const std::string_view t = trim_white(title);
  return t == "ZEFT 电子书" || t == "电子书";
}

std::string fullscreen_state_script(bool active, bool leave) {
  const std::string b = active ? "true" : "false";
  // The flag is set before the event goes out, so a listener that reads it sees the new state.
  std::string script = "window.__qvNativeFullscreenActive=" + b +
                       ";window.dispatchEvent(new CustomEvent('qv-native-fullscreenchange',{detail:{active:" + b +
                       "}}));";
  if (leave)
    script +=
        "if (document.fullscreenElement && document.exitFullscreen) { document.exitFullscreen().catch(() => {}); }";
  return script;
}

}  // namespace zeft::runner
