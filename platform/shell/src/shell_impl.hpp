// The shell's private parts, shared by its source files: the window and view
// records, the state behind Shell, and the small helpers they all use.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/shell.hpp"

namespace platform::shell {

using Json = nlohmann::json;

inline constexpr std::string_view kStudioPrefix = "qv://localhost/";

// Raw byte answers are fetched by the page's bridge from qv://localhost/.qv-bytes/<id>.
inline constexpr std::string_view kBytesPath = "/.qv-bytes/";
// Calls with a raw byte body: POST qv://localhost/.qv-invoke/<command> with the page token in this header.
inline constexpr std::string_view kInvokePath = "/.qv-invoke/";
inline constexpr const char* kTokenHeader = "X-Qv-Token";
inline constexpr std::size_t kMaxCallBody = std::size_t{80} << 20;

inline std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

inline std::string random_token() {
  std::random_device rd;
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) out += kHex[rd() % 16];
  return out;
}

inline bool is_studio_uri(std::string_view uri) { return uri.substr(0, kStudioPrefix.size()) == kStudioPrefix; }

// Runs `job` on the main thread. Any thread.
void run_on_main(std::function<void()> job);

// The answer to one page call; the WebKit objects are touched only on the main thread.
std::shared_ptr<InvokeReply> make_page_reply(WebKitScriptMessageReply* reply, JSCContext* context);

// Takes a parked raw byte answer (each is served once); null when unknown or expired. Main thread only.
std::shared_ptr<std::vector<std::uint8_t>> take_parked_bytes(const std::string& id);

// Serves a parked raw byte answer; false for every other address.
bool serve_byte_answer(WebKitURISchemeRequest* request);

struct Window;

struct View {
  Shell::Impl* impl = nullptr;
  std::string label;
  std::string window_label;
  WebKitWebView* view = nullptr;
  bool top_level = false;
  bool remote = false;
  // Page process restarts within the last minute (see "web-process-terminated").
  int restarts = 0;
  gint64 restart_window_start = 0;
  // When the user last started a navigation in this view (monotonic µs; 0 never):
  // a book's page may offer a download only right after that.
  gint64 last_gesture = 0;
};

struct Window {
  Shell::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
};

struct Shell::Impl {
  ShellConfig config;
  std::string token = random_token();
  WebKitWebContext* context = nullptr;
  WebKitWebsiteDataManager* data_manager = nullptr;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  AssetScope scope;
  int exit_status = 0;
  bool running = false;
  bool download_dialog_open = false;

  View* find_view(std::string_view label) {
    auto it = views.find(label);
    return it == views.end() ? nullptr : it->second.get();
  }
  Window* find_window(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Windows and views (views.cpp).
  std::expected<View*, std::string> make_view(Window& window, const std::string& label, const std::string& url,
                                              bool top_level);
  std::expected<void, std::string> create_window(const WindowSpec& spec);
  void deliver(const std::string& event, const std::string& payload_json, const std::string* target);
  // Page messages (page_messages.cpp) and the operations they name (window_ops.cpp, file_dialogs.cpp).
  void handle_message(View& view, JSCValue* value, WebKitScriptMessageReply* reply);
  void handle_operation(View& view, const Sender& sender, const std::string& op, const Json& args,
                        const std::shared_ptr<InvokeReply>& answer);
  void handle_window_op(GtkWindow* gw, const std::string& op, const Json& args,
                        const std::shared_ptr<InvokeReply>& answer);
  void handle_webview_op(Window* window, const std::string& op, const Json& args,
                         const std::shared_ptr<InvokeReply>& answer);
  void handle_file_dialog(GtkWindow* gw, const std::string& op, const Json& args,
                          const std::shared_ptr<InvokeReply>& answer);
  // Every download of every view (downloads.cpp).
  void on_download_started(WebKitDownload* download);
  // The qv: and qv-asset: schemes (scheme_serving.cpp).
  void serve_studio(WebKitURISchemeRequest* request);
  // A POST to qv://localhost/.qv-invoke/<command>: a command call with a raw byte body; false for other addresses.
  bool serve_byte_call(WebKitURISchemeRequest* request);
  void serve_local_file(WebKitURISchemeRequest* request);
  void quit(int status) {
    exit_status = status;
    if (running) gtk_main_quit();
    running = false;
  }
};

}  // namespace platform::shell
