/*
 * Feeds events to the runner's event handler and compares the calls it makes on the window,
 * written down as strings in one log. Because there is a single log, the expectations fix the
 * order of the calls as well as their content. The state object carries what earlier events
 * decided, so a test's events depend on each other. The last test drives the close path in the
 * same way.
 */
#include <gtest/gtest.h>

#include "fake_source.hpp"
#include "runner_loop.hpp"
#include "titles.hpp"

namespace zeft::runner {
namespace {

// Most calls add one line to the log. The public flags are the answers the handler gets when it
// asks about the window, and tests flip them between events.
class RecordingShell : public BookShell {
 public:
  std::vector<std::string> log;
  bool web_view = true;
  bool user_acted = true;
  int cleanups = 0;

  void set_title(const std::string& t) override { log.push_back("title:" + t); }
  void show_window() override { log.push_back("show"); }
  bool has_web_view() const override { return web_view; }
  // Logs only from the heading on, so changes to the page head do not touch the tests. The page
  // must contain "<h1>", because substr throws when find gives npos.
  void load_html(const std::string& html) override { log.push_back("html:" + html.substr(html.find("<h1>"))); }
  std::expected<void, std::string> load_uri(const std::string& uri) override {
    log.push_back("load:" + uri);
    return {};
  }
  void evaluate_script(const std::string& s) override { log.push_back("script:" + s); }
  void set_native_fullscreen(bool on) override { log.push_back(on ? "fullscreen:on" : "fullscreen:off"); }
  void destroy_preparation() override { log.push_back("prep-destroyed"); }
  // Clears web_view too, so later questions see the window as closed.
  void release_web_view() override {
    web_view = false;
    log.push_back("release");
  }
  // The flag belongs to the caller and survives between calls; it is what limits the cleanup to
  // one start.
  void spawn_cleanup(const std::filesystem::path&, bool& started) override {
    if (started) return;
    started = true;
    ++cleanups;
  }
  void show_error_box(const std::string& title, const std::string& text) override {
    log.push_back("box:" + title + "|" + text);
  }
  Outcome open_uri(const std::string& uri) override {
    log.push_back("open:" + uri);
    return {};
  }
  bool user_acted_recently() const override { return user_acted; }
  AttachmentSystem attachment_system() override {
    return {[](const SaveDialogRequest&) { return std::nullopt; }};
  }
};

using Log = std::vector<std::string>;

// The page title "Page" replaces the book title and is set again when the book is ready. The
// second ready event and the late timeout add nothing, because the first ready settled the state.
TEST(RunnerLoop, ReadyOnceAndTimeoutOnlyBeforeReady) {
  RunnerState state;
  state.book_title = "My Book";
  state.preparation = true;
  RecordingShell shell;
  handle_runner_event(event::TitleChanged{"Page"}, state, shell);
  handle_runner_event(event::BookReady{}, state, shell);
  handle_runner_event(event::BookReady{}, state, shell);
  handle_runner_event(event::LoadTimeout{}, state, shell);
  EXPECT_EQ(shell.log, (Log{"title:Page", "title:Page", "prep-destroyed", "show"}));
}

// A timeout leaves book_ready false, which is why a later ready event still has an effect. No page
// title has arrived, so the book title is used, and the preparation window is not destroyed a
// second time.
TEST(RunnerLoop, TimeoutShowsFailurePageThenLateReadyStillShows) {
  RunnerState state;
  state.book_title = "My Book";
  state.preparation = true;
  RecordingShell shell;
  handle_runner_event(event::LoadTimeout{}, state, shell);
  ASSERT_EQ(shell.log.size(), 4u);
  EXPECT_EQ(shell.log[0], "title:My Book - 加载失败");
  EXPECT_EQ(shell.log[1], "prep-destroyed");
  EXPECT_EQ(shell.log[2], "show");
  EXPECT_EQ(shell.log[3], "html:<h1>电子书加载超时</h1><p>" + std::string(kTimeoutMessage) + "</p></main>");
  EXPECT_FALSE(state.book_ready);
  shell.log.clear();
  handle_runner_event(event::BookReady{}, state, shell);
  EXPECT_EQ(shell.log, (Log{"title:My Book", "show"}));
}

// A generic page title is ignored while the book has a title of its own, and accepted when the
// book title is generic as well.
TEST(RunnerLoop, GenericTitles) {
  RunnerState state;
  RecordingShell shell;
  state.book_title = "Other";
  handle_runner_event(event::TitleChanged{"电子书"}, state, shell);
  EXPECT_TRUE(shell.log.empty());
  state.book_title = "ZEFT 电子书";
  handle_runner_event(event::TitleChanged{"电子书"}, state, shell);
  EXPECT_EQ(shell.log, Log{"title:电子书"});
}

// The script's first argument is the new state. The second is true after SetFullscreen and false
// after PageFullscreen, so the page can tell the two causes apart.
TEST(RunnerLoop, FullscreenScripts) {
  RunnerState state;
  RecordingShell shell;
  handle_runner_event(event::SetFullscreen{false}, state, shell);
  handle_runner_event(event::PageFullscreen{false}, state, shell);
  handle_runner_event(event::PageFullscreen{true}, state, shell);
  EXPECT_EQ(shell.log, (Log{"fullscreen:off", "script:" + fullscreen_state_script(false, true), "fullscreen:off",
                            "script:" + fullscreen_state_script(false, false), "fullscreen:on",
                            "script:" + fullscreen_state_script(true, false)}));
}

TEST(RunnerLoop, OnlineAndExternalRequests) {
  RunnerState state;
  RecordingShell shell;
  handle_runner_event(event::OpenExternal{"ftp://x/"}, state, shell);
  handle_runner_event(event::OpenExternal{" https://A.b/ "}, state, shell);
  handle_runner_event(event::OpenOnline{"https://c.d/"}, state, shell);
  // The flag is set by the accepted online request. After the web view is gone, the same request
  // ends in a message box and loads nothing.
  EXPECT_TRUE(state.online_navigation_allowed->load());
  shell.web_view = false;
  handle_runner_event(event::OpenOnline{"https://c.d/"}, state, shell);
  EXPECT_EQ(shell.log, (Log{"box:无法打开链接|为安全起见，仅允许打开 http、https 或 mailto 链接。", "open:https://a.b/",
                            "load:https://c.d/", "box:无法打开在线书刊|阅读窗口已经关闭。"}));
}

// A page's script cannot open an outside address by itself: without the
// user's own input just before, the request is dropped without a message.
// Online books and attachments are not concerned (the reader window stays on
// its origin rules, and a save always asks).
TEST(RunnerLoop, OutsideAddressesOpenOnlyAfterTheUsersInput) {
  RunnerState state;
  RecordingShell shell;
  shell.user_acted = false;
  handle_runner_event(event::OpenExternal{"https://a.b/"}, state, shell);
  handle_runner_event(event::OpenExternal{"mailto:x@y.z"}, state, shell);
  // With recent input this address would raise a message box. The empty log shows that the input
  // check comes before the address is judged.
  handle_runner_event(event::OpenExternal{"file:///etc/passwd"}, state, shell);
  EXPECT_EQ(shell.log, Log{});
  handle_runner_event(event::OpenOnline{"https://c.d/"}, state, shell);
  EXPECT_EQ(shell.log, Log{"load:https://c.d/"});
  shell.user_acted = true;
  handle_runner_event(event::OpenExternal{"https://a.b/"}, state, shell);
  EXPECT_EQ(shell.log, (Log{"load:https://c.d/", "open:https://a.b/"}));
}

// Closing may run twice. The preparation window is destroyed once and the cleanup starts once, but
// the web view release is called each time, so an implementation of it has to accept repeated
// calls.
TEST(RunnerLoop, ClosePathStartsCleanupOnce) {
  RunnerState state;
  state.preparation = true;
  RecordingShell shell;
  run_close_path(state, shell);
  run_close_path(state, shell);
  EXPECT_EQ(shell.cleanups, 1);
  EXPECT_EQ(shell.log, (Log{"prep-destroyed", "release", "release"}));
}

}  // namespace
}  // namespace zeft::runner
