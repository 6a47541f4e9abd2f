#pragma once
// The one-way bridge from the book's pages to the reader stub: which senders
// count, which texts they may post, the navigation policy, and the scripts
// injected at the start of every top-frame document.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runner_event.hpp"

namespace zeft::runner {

namespace ipc {
struct OpenExternal {
  std::string url;
  bool operator==(const OpenExternal&) const = default;
};
struct OpenOnline {
  std::string url;
  bool operator==(const OpenOnline&) const = default;
};
}  // namespace ipc
using RunnerIpcRequest = std::variant<ipc::OpenExternal, ipc::OpenOnline, EmbeddedDownloadRequest>;

std::optional<RunnerIpcRequest> parse_ipc_request(std::string_view text);

// One posted text with the URL of the document that sent it.
void dispatch_ipc_message(const EventPoster& post, std::string_view sender_url, std::string_view text);

enum class NavigationDecision { Allow, Deny };
NavigationDecision navigation_policy(const std::atomic<bool>& online_navigation_allowed, std::string_view url);

enum class LoadPhase { Started, Finished };
void on_page_load(const EventPoster& post, LoadPhase phase, std::string_view url);
void on_title_changed(const EventPoster& post, std::string_view title);

// The two page scripts, in injection order.
std::string_view book_ready_script();
std::string_view fullscreen_bridge_script();

// Defines the frozen `window.ipc` object over the web view's message handler
// named `handler`.
std::string ipc_object_script(std::string_view handler);

// Makes <audio>/<video> of the book's own origin playable: the web view cannot
// play media from a custom scheme, so such addresses are fetched and handed to
// the element as blob: URLs of the same origin.
std::string_view media_bridge_script();

}  // namespace zeft::runner
