#pragma once
// The permission authority of the shell: what a page may ask of the native side,
// decided from the engine's view of the sender (its web view label and the
// address of the page it shows), never from what the page claims.
#include <string>
#include <string_view>

namespace platform::shell {

inline constexpr std::string_view kStudioOrigin = "qv://localhost";

struct Sender {
  std::string label;      // the web view's label
  std::string uri;        // the address the engine shows in it
  bool token_ok = false;  // the call carried this run's page token
};

// A studio page: served from the embedded tree and carrying the page token.
bool is_studio_page(const Sender& sender);
bool is_online_reader(std::string_view label);

// Named commands of the dispatcher.
bool may_invoke(const Sender& sender);
// Emitting `event` (reader views: only "qv-reader-media-state").
bool may_emit(const Sender& sender, std::string_view event);
// Built-in shell operations such as "window.minimize" or "webview.create".
bool may_operate(const Sender& sender, std::string_view operation);

}  // namespace platform::shell

namespace platform::shell {
// Whether a web view may navigate (any frame) to `uri`. Views opened on a remote
// address stay on http and https; no view ever opens file: addresses.
bool navigation_allowed(bool remote_view, std::string_view uri);
}  // namespace platform::shell
