#pragma once
// What the studio does with a download a page starts: its web views never let
// the engine write a file by itself. A download is either refused or offered in
// the studio's save dialog, where the user picks the name and confirms any
// overwrite. Plain code, tested without a display.
#include <chrono>
#include <string>
#include <string_view>

namespace platform::shell {

// How long after the user's own action in a view (a click or key press that
// started a navigation) a book's page may still start a download.
inline constexpr std::chrono::seconds kDownloadGestureWindow{5};

struct DownloadRequest {
  bool studio_view = false;     // the view shows the studio's own pages (not a remote view)
  std::string_view uri;         // the address being downloaded
  bool recent_gesture = false;  // the user acted in the view within kDownloadGestureWindow
  bool dialog_open = false;     // a download's save dialog is already shown
};

enum class DownloadAction { Refuse, AskUser };

// The studio's own downloads (its pages' blob: and qv: addresses, in a studio
// view) are offered in the save dialog; any other download only when the user
// just acted in that view. One dialog at a time: a page cannot queue dialogs.
DownloadAction decide_download(const DownloadRequest& request);

// The studio's own page addresses: qv://localhost/… and blob:qv://localhost/….
bool is_studio_download_uri(std::string_view uri);

// The name proposed in the save dialog for the engine's suggestion: its last
// path component, without control and bidirectional formatting characters
// (they can make "report\u202Efdp.exe" read as a PDF), without leading dots
// (no hidden files), at most 180 characters; "download" when nothing remains.
std::string download_file_name(std::string_view suggested);

}  // namespace platform::shell
