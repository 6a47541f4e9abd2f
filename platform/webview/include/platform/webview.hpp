#pragma once
// GTK 3 + WebKitGTK 4.1 shell pieces: the main loop, top-level windows, web
// views with custom schemes, top-frame user scripts and a message handler,
// message boxes, a save dialog and a small progress card. Programs hold these
// through plain C++ types; nothing here knows about books.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform::gui {

// False when there is no display.
bool init(int& argc, char**& argv);
void run_main_loop();
void quit_main_loop();
// Runs `fn` on the main thread; safe from any thread.
void post_to_main(std::function<void()> fn);
// Runs `fn` once on the main thread after `delay`.
void call_after(std::chrono::milliseconds delay, std::function<void()> fn);
// Runs `fn` on the main thread when the program is asked to end (SIGTERM,
// SIGINT or SIGHUP) instead of dying at once, so that it can end the way a
// closed window does. A later call replaces the earlier `fn`.
void on_termination_signal(std::function<void()> fn);

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

struct WindowOptions {
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  Rgba background;
  std::optional<IconImage> icon;
};

class Window {
 public:
  static std::expected<std::unique_ptr<Window>, std::string> create(const WindowOptions& options);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void set_title(const std::string& title);
  void show();
  void center_on_monitor();
  // Borderless full screen on the window's monitor; nothing when already there.
  void set_fullscreen(bool on);
  bool is_fullscreen() const { return fullscreen_; }
  // Called when the user asks to close the window; the window stays until destroyed.
  void on_close_requested(std::function<void()> fn) { close_requested_ = std::move(fn); }
  void destroy();
  void* native() const { return widget_; }

 private:
  Window() = default;
  static int handle_delete(void*, void*, void* self);
  void* widget_ = nullptr;
  bool fullscreen_ = false;
  std::function<void()> close_requested_;
};

struct SchemeRequest {
  std::string method;
  std::string uri;
  std::vector<std::pair<std::string, std::string>> headers;
};
struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;  // zeroed once the engine has consumed it
  // Used instead of `body` when set: read-only bytes shared with their owner,
  // released (not copied) once the engine has consumed them.
  std::shared_ptr<const std::vector<std::uint8_t>> shared_body;
  // Set for a body sent while it is read (`body` and `shared_body` unused):
  // called on the engine's reading thread, one call at a time, for the next
  // piece (valid until the next call), an empty piece at the end, or nothing
  // when the body failed, which fails the engine's read so the page sees an
  // error, never a complete body. `pull_length` is the body's whole length.
  std::function<std::optional<std::span<const std::uint8_t>>()> pull_body;
  std::uint64_t pull_length = 0;
};
struct SchemeRegistration {
  std::string scheme;
  std::function<SchemeResponse(const SchemeRequest&)> handler;
  bool secure = true;
  bool cors_enabled = true;
  bool local = true;
  // The handler runs on a worker thread (it must be thread-safe) and the
  // answer is handed to the engine on the main thread, so a slow read never
  // stalls the window.
  bool off_main_thread = false;
};

struct WebViewOptions {
  std::optional<std::filesystem::path> data_dir;
  bool ephemeral = false;
  bool developer_tools = false;
  Rgba background;
  bool allow_autoplay = true;
  // Page console messages go to standard output (for tests).
  bool console_to_stdout = false;
  // Documents of a scheme registered as local share one origin per scheme and
  // host (as web pages do) instead of each being an origin of its own.
  bool local_scheme_same_origin = false;
  // Run at the start of every top-frame document, in order.
  std::vector<std::string> document_start_scripts;
  // Name of the page's message handler (window.webkit.messageHandlers[name]); empty for none.
  std::string message_handler;
  // Each posted text with the URL of the document that sent it.
  std::function<void(const std::string& text, const std::string& sender_url)> on_message;
  // Every navigation; null allows all.
  std::function<bool(const std::string& url)> allow_navigation;
  bool refuse_new_windows = true;
  bool refuse_downloads = true;
  std::function<void(bool finished, const std::string& url)> on_load;
  std::function<void(const std::string& title)> on_title;
  std::vector<SchemeRegistration> schemes;
};

class WebView {
 public:
  // Fills the window with a new web view on its own web context.
  static std::expected<std::unique_ptr<WebView>, std::string> create(Window& window, WebViewOptions options);
  ~WebView();  // releases the view, then its context
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  void load_uri(const std::string& uri);
  void load_html(const std::string& html);
  // Result and errors are ignored.
  void evaluate_script(const std::string& script);
  std::string uri() const;
  // Whether the user pressed a key, a button or touched the view within
  // `window` (real input seen by the window system, never a page's script).
  bool user_input_within(std::chrono::milliseconds window) const;

  struct Impl;

 private:
  WebView() = default;
  std::unique_ptr<Impl> impl_;
};

// Test seam for dialogs, off by default: when QV_TEST_DIALOG_LOG names a file,
// message boxes and save dialogs append one line there and return at once; the
// save dialog then answers QV_TEST_SAVE_PATH (cancelled when unset or empty).
void show_error_box(const std::string& title, const std::string& text, Window* owner = nullptr);

struct SaveDialogOptions {
  std::string title;
  std::string proposed_name;
  std::optional<std::pair<std::string, std::string>> filter;  // name, pattern
};
std::optional<std::filesystem::path> save_file_dialog(Window* owner, const SaveDialogOptions& options);

// Size of the primary monitor in the window system's pixels (those windows are
// placed in); absent without a display.
std::optional<std::pair<int, int>> primary_screen_size();

// A small always-on-top card with a progress bar, the word "loading" and a
// percentage. Closing it by the user sets `closed`. `left` and `top` place it
// on the screen; an absent one keeps the window system's choice on that axis.
class ProgressCard {
 public:
  static std::unique_ptr<ProgressCard> create(int width, int height, std::optional<int> left = std::nullopt,
                                              std::optional<int> top = std::nullopt);
  ~ProgressCard();
  void set_percent(unsigned percent);
  bool closed() const { return *closed_; }
  void raise();
  void destroy();
  // Handles pending window-system events without blocking.
  static void pump_events();

 private:
  ProgressCard() = default;
  static int draw(void* widget, void* cr, void* self);
  void* widget_ = nullptr;
  unsigned percent_ = 0;
  std::shared_ptr<bool> closed_ = std::make_shared<bool>(false);
};

}  // namespace platform::gui
