#pragma once
// The web-view application shell on GTK 3 + WebKitGTK 4.1: windows with web
// views, the studio's page scheme (qv://localhost/) and local-file scheme
// (qv-asset://localhost/), calls and events between pages and native code,
// native dialogs and the permission check of every call.
//
// Everything here runs on the main thread unless a member says otherwise.
//
// Test seam for the pages' dialogs, off by default: when QV_TEST_DIALOG_LOG
// names a file, open, folder and save dialogs are not shown; each appends
// "open-dialog|folder-dialog|save-dialog<TAB>title<TAB>default path" there and
// answers QV_TEST_OPEN_PATH (open and folder) or QV_TEST_SAVE_PATH (save); an
// unset or empty answer is a cancel; a folder as the save answer means the
// proposed file name in that folder. The answer becomes readable like a chosen file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/shell/asset_scope.hpp"
#include "platform/shell/permissions.hpp"

namespace platform::shell {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool decorated = true;
  bool center = true;
  std::optional<Rgb> background;
};

// The answer channel of one page call; exactly one member, once, from any thread.
class InvokeReply {
 public:
  virtual ~InvokeReply() = default;
  virtual void resolve_json(std::string json_text) = 0;
  virtual void resolve_bytes(std::vector<std::uint8_t> bytes) = 0;
  virtual void reject(std::string text) = 0;
};

// A call's arguments: the JSON text of the argument object, or raw bytes.
using InvokePayload = std::variant<std::string, std::vector<std::uint8_t>>;

// One studio page file, as the program that owns the pages hands it over.
struct PageFile {
  std::vector<std::uint8_t> bytes;
  const char* content_type = "application/octet-stream";
  const char* csp = nullptr;  // content security policy for pages, or nullptr
};

// Finds a page file by its decoded path under qv://localhost/ ("/index.html"):
// nullopt when there is no such file, an error text when it cannot be read.
// Called on the main thread; the strings it returns must outlive the shell.
using PageLookup = std::function<std::expected<std::optional<PageFile>, std::string>(std::string_view path)>;

struct ShellConfig {
  std::string identifier;
  std::string app_name;
  std::string app_version;
  PageLookup pages;                // served under qv://localhost/
  std::filesystem::path data_dir;  // web view storage; must not change between versions
  std::filesystem::path cache_dir;
  std::vector<std::uint8_t> icon_rgba;  // square, RGBA
  int icon_size = 0;
  // Test switch: WebKit automation is allowed and the view of window "main"
  // is handed to the automation session (WebKitWebDriver). Off in normal use.
  bool automation = false;
  // A permitted call of a named command from a studio page (main thread).
  std::function<void(const Sender&, std::string command, InvokePayload, std::shared_ptr<InvokeReply>)> on_invoke;
};

class Shell {
 public:
  // gtk_init_check must have succeeded.
  static std::expected<std::unique_ptr<Shell>, std::string> create(ShellConfig config);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  std::expected<void, std::string> create_window(const WindowSpec& spec);
  bool has_webview(std::string_view label) const;
  std::vector<std::string> webview_labels() const;
  std::expected<void, std::string> show_window(std::string_view label);
  std::expected<void, std::string> focus_window(std::string_view label);
  // Un-minimises the window and gives it the focus.
  std::expected<void, std::string> raise_window(std::string_view label);
  // Hands a script to a web view's current page; does not wait for it.
  std::expected<void, std::string> eval_script(std::string_view label, const std::string& script);

  // Sends an event to every web view that shows a studio page. Any thread.
  void emit(std::string_view event, std::string payload_json);
  // Runs `job` on the main thread. Any thread.
  void post(std::function<void()> job);
  // Ends run() with `status`. Any thread.
  void quit(int status);
  // Runs the main loop until quit(); answers the status.
  int run();

  AssetScope& asset_scope();

  struct Impl;

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::shell
