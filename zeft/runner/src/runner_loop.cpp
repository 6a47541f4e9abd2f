/*
 * Decides what each runner event does to the book window. A visitor reads and updates RunnerState
 * and acts only through BookShell, so the rules here do not depend on a toolkit. Preparation ends
 * with the first BookReady, LoadTimeout or close, whichever comes first.
 */
#include "runner_loop.hpp"

#include "error_page.hpp"
#include "titles.hpp"

namespace zeft::runner {
namespace {

// The flag makes a second call harmless, and clearing it also stops the watcher that polls the
// card.
void close_preparation(RunnerState& state, BookShell& shell) {
  if (!state.preparation) return;
  state.preparation = false;
  shell.destroy_preparation();
}

struct Handler {
  RunnerState& state;
  BookShell& shell;

  void operator()(const event::BookReady&) {
    // A timeout does not set this flag, so a book that becomes ready late still gets its title
    // back.
    if (state.book_ready) return;
    state.book_ready = true;
    shell.set_title(state.page_title.value_or(state.book_title));
    close_preparation(state, shell);
    shell.show_window();
  }
  void operator()(const event::LoadTimeout&) {
    if (state.book_ready) return;
    shell.set_title(state.book_title + std::string(kLoadFailedSuffix));
    close_preparation(state, shell);
    shell.show_window();
    if (shell.has_web_view()) shell.load_html(render_error_page(kTimeoutTitle, kTimeoutMessage));
  }
  void operator()(const event::TitleChanged& e) {
    // A generic page title is dropped only if the book has a better one of its own.
    if (is_generic_title(e.title) && !is_generic_title(state.book_title)) return;
    state.page_title = e.title;
    shell.set_title(e.title);
  }
  void operator()(const event::PageFullscreen& e) {
    shell.set_native_fullscreen(e.on);
    if (shell.has_web_view()) shell.evaluate_script(fullscreen_state_script(e.on, false));
  }
  void operator()(const event::SetFullscreen& e) {
    shell.set_native_fullscreen(e.on);
    // Leaving full screen passes true as the second argument here, whereas PageFullscreen always
    // passes false.
    if (shell.has_web_view()) shell.evaluate_script(fullscreen_state_script(e.on, !e.on));
  }
  void operator()(const event::OpenExternal& e) {
    // Only in answer to the user: a page's script at load (or any time the
    // user did nothing) cannot send the desktop to an address. Dropped
    // silently, like every other request the bridge does not take.
    if (!shell.user_acted_recently()) return;
    const auto outcome = open_external_link(e.url, [this](const std::string& uri) { return shell.open_uri(uri); });
    if (!outcome) shell.show_error_box("无法打开链接", outcome.error());
  }
  void operator()(const event::OpenOnline& e) {
    const std::string caption = "无法打开在线书刊";
    const auto url = open_online_url(e.url);
    if (!url) return shell.show_error_box(caption, url.error());
    // Set before loading, because the navigation check reads this flag when the page is about to
    // change. It is not reset afterwards.
    state.online_navigation_allowed->store(true);
    if (!shell.has_web_view()) return shell.show_error_box(caption, "阅读窗口已经关闭。");
    if (auto loaded = shell.load_uri(*url); !loaded) shell.show_error_box(caption, loaded.error());
  }
  void operator()(const event::Download& e) {
    if (!state.cache) return shell.show_error_box("无法保存附件", "电子书附件缓存不可用。");
    const auto outcome = save_attachment(*state.cache, e.request, shell.attachment_system());
    if (!outcome) shell.show_error_box("无法保存附件", outcome.error());
  }
};

}  // namespace

void handle_runner_event(const RunnerEvent& event, RunnerState& state, BookShell& shell) {
  std::visit(Handler{state, shell}, event);
}

// The order matters: the session folder is the web view's data directory, so the view must be gone
// before the clean-up starts.
void run_close_path(RunnerState& state, BookShell& shell) {
  close_preparation(state, shell);
  shell.release_web_view();
  shell.spawn_cleanup(state.session_folder, state.cleanup_started);
}

}  // namespace zeft::runner
