#pragma once
// The book run's event handling: what each RunnerEvent does to the window, and
// the close path that hands the session folder to the clean-up copy. The window
// itself sits behind BookShell so this logic runs without a display.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "page_requests.hpp"
#include "resource_cache.hpp"
#include "runner_event.hpp"

namespace zeft::runner {

inline constexpr std::string_view kLoadFailedSuffix = " - 加载失败";
inline constexpr std::string_view kTimeoutTitle = "电子书加载超时";
inline constexpr std::string_view kTimeoutMessage =
    "电子书资源已准备完成，但阅读页面未能启动。请关闭窗口后重试；如果问题持续，请重新导出电子书。";

// How long after the user's own click, key press or touch in the window a page
// may still have an outside address opened: a script cannot open one by itself.
inline constexpr std::chrono::seconds kUserGestureWindow{5};

class BookShell {
 public:
  virtual ~BookShell() = default;
  virtual void set_title(const std::string& title) = 0;
  virtual void show_window() = 0;
  virtual bool has_web_view() const = 0;
  virtual void load_html(const std::string& html) = 0;
  virtual std::expected<void, std::string> load_uri(const std::string& uri) = 0;
  virtual void evaluate_script(const std::string& script) = 0;
  virtual void set_native_fullscreen(bool on) = 0;
  virtual void destroy_preparation() = 0;
  // Releases the web view and then its web context.
  virtual void release_web_view() = 0;
  virtual void spawn_cleanup(const std::filesystem::path& folder, bool& started) = 0;
  virtual void show_error_box(const std::string& title, const std::string& text) = 0;
  virtual Outcome open_uri(const std::string& uri) = 0;
  // Whether the user pressed a key or button, or touched the window, within
  // kUserGestureWindow (input seen natively, not anything a page dispatched).
  virtual bool user_acted_recently() const = 0;
  virtual AttachmentSystem attachment_system() = 0;
};

struct RunnerState {
  std::filesystem::path session_folder;
  std::string book_title;
  std::optional<std::string> page_title;
  std::shared_ptr<std::atomic<bool>> online_navigation_allowed = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<SharedCache> cache;
  bool preparation = false;  // the preparation window is still open
  bool book_ready = false;
  bool cleanup_started = false;
};

void handle_runner_event(const RunnerEvent& event, RunnerState& state, BookShell& shell);
void run_close_path(RunnerState& state, BookShell& shell);

}  // namespace zeft::runner
