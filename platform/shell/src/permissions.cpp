/*
 * Decides what a page may do from its sender record (label, address, token result) and which
 * addresses a view may load. is_studio_page is the base test; may_invoke and may_operate also
 * refuse online reader labels, while may_emit grants those labels a single event.
 * navigation_allowed stands apart and looks only at the kind of view and the address.
 */
#include "platform/shell/permissions.hpp"

#include <array>

namespace platform::shell {
namespace {

// The built-in operations open to studio pages. Everything else (setting a
// window's size, position or decorations, showing or hiding it, resize
// dragging, confirmation dialogs from the page) is refused.
constexpr std::array<std::string_view, 44> kStudioOperations{
    "app.name",
    "app.version",
    "app.identifier",
    "event.emit",
    "event.emitTo",
    "dialog.open",
    "dialog.save",
    "webview.create",
    "webview.list",
    "webview.setFocus",
    "webview.setPosition",
    "webview.setSize",
    "webview.close",
    "webview.position",
    "webview.size",
    "window.list",
    "window.title",
    "window.scaleFactor",
    "window.innerSize",
    "window.outerSize",
    "window.innerPosition",
    "window.outerPosition",
    "window.isMaximized",
    "window.isMinimized",
    "window.isFullscreen",
    "window.isFocused",
    "window.isVisible",
    "window.isDecorated",
    "window.isResizable",
    "window.isMaximizable",
    "window.isMinimizable",
    "window.isClosable",
    "window.isEnabled",
    "window.isAlwaysOnTop",
    "window.minimize",
    "window.maximize",
    "window.unmaximize",
    "window.toggleMaximize",
    "window.setFullscreen",
    "window.setTitle",
    "window.startDragging",
    "window.close",
    "window.destroy",
    "window.cursorPosition",
};

constexpr std::string_view kReaderMediaEvent = "qv-reader-media-state";

}  // namespace

bool is_studio_page(const Sender& sender) {
  if (!sender.token_ok) return false;
  const std::string_view uri = sender.uri;
  // The origin must be exactly qv://localhost: "qv://localhost.evil/" is not it.
  if (uri.substr(0, kStudioOrigin.size()) != kStudioOrigin) return false;
  return uri.size() == kStudioOrigin.size() || uri[kStudioOrigin.size()] == '/';
}

bool is_online_reader(std::string_view label) { return label.starts_with("online-reader-"); }

bool may_invoke(const Sender& sender) { return !is_online_reader(sender.label) && is_studio_page(sender); }

bool may_emit(const Sender& sender, std::string_view event) {
  // Readers are settled by label before the page check: whatever their address or token, they may
  // emit this one event and no other.
  if (is_online_reader(sender.label)) return event == kReaderMediaEvent;
  return is_studio_page(sender);
}

bool may_operate(const Sender& sender, std::string_view operation) {
  // A reader label is refused here even if its address and token would pass.
  if (is_online_reader(sender.label) || !is_studio_page(sender)) return false;
  for (auto op : kStudioOperations) {
    if (op == operation) return true;
  }
  return false;
}

}  // namespace platform::shell

namespace platform::shell {
namespace {
// Only s is folded, so prefix must be given in lower case; the folding covers ASCII letters alone.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}
}  // namespace

bool navigation_allowed(bool remote_view, std::string_view uri) {
  const bool web = starts_with_nocase(uri, "http://") || starts_with_nocase(uri, "https://");
  // A remote view is held to web addresses and the exact, case-sensitive about:blank. Other views
  // may load anything except file: addresses.
  if (remote_view) return web || uri == "about:blank";
  if (starts_with_nocase(uri, "file:")) return false;
  return true;
}
}  // namespace platform::shell
