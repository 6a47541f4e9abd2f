/*
 * Runs the reader from start to exit: either a short clean-up pass over an old session folder, or
 * a book run with its window. A book run goes in a fixed order: display, web runtime, session
 * folder, package, preloaded cache, window, web view, main loop. Web-view callbacks do not touch
 * the window; they post events, which the main loop hands to handle_runner_event with the shared
 * RunnerState and the GtkBookShell. The cache is shared with the zeft scheme handler, which
 * answers page requests from it. However the main loop ends, the web view is released before the
 * clean-up process is started on its data folder.
 */
#include "runner_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "error_page.hpp"
#include "package_ranges.hpp"
#include "page_bridge.hpp"
#include "preparation_progress.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "platform/webview.hpp"
#include "resource_scheme.hpp"
#include "runner_loop.hpp"
#include "runtime_provisioning.hpp"
#include "session_folder.hpp"
#include "startup.hpp"
#include "window_icon.hpp"
#include "zeft/secure.hpp"

namespace gui = platform::gui;
namespace fs = std::filesystem;

namespace zeft::runner {
namespace {

constexpr gui::Rgba kBackground{8, 12, 20, 255};
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 420;
// Counted from the moment the start page is asked for, not from program start, so time spent
// preloading does not use it up.
constexpr auto kLoadTimeout = std::chrono::seconds(15);
constexpr std::string_view kStartUrl = "zeft://localhost/index.html";
constexpr std::string_view kMessageHandler = "zeftIpc";
constexpr std::string_view kStartupCaption = "ZEFT 电子书无法启动";

// Test switch, off by default: with ZEFT_RUNNER_TEST_LOG=1 the program prints
// what the user would see (window titles, showing, full screen) to stdout.
bool test_log_enabled() {
  // Just the exact text "1" switches it on; "true" or "01" leaves it off, as does an unset
  // variable.
  const char* value = std::getenv("ZEFT_RUNNER_TEST_LOG");
  return value != nullptr && std::string_view(value) == "1";
}
// Writes one line, the kind and then a tab and the detail if there is one. std::endl flushes it,
// so a test reading through a pipe sees the line at once.
void test_log(std::string_view kind, std::string_view detail = {}) {
  if (!test_log_enabled()) return;
  std::cout << kind;
  if (!detail.empty()) std::cout << '\t' << detail;
  std::cout << std::endl;
}

// The preparation card with the progress record it paints: placed as the
// record's rules say on the primary screen, repainted after every update.
class PreparationWindow {
 public:
  // The record's callback holds this object's address, so the object must stay where it was built;
  // both holders keep it behind a unique_ptr. The card is made after the record, hence the first
  // repaint by hand below.
  PreparationWindow(std::uint32_t step_count, std::uint64_t total_units)
      : record_(step_count, total_units, [this] { repaint(); }) {
    PreparationPlacement placement;
    // Without a known screen size the placement keeps its default position.
    if (const auto screen = gui::primary_screen_size())
      placement = preparation_placement(screen->first, screen->second);
    card_ = gui::ProgressCard::create(kPreparationWidth, kPreparationHeight, placement.left, placement.top);
    repaint();
  }
  // Book preloading reports finished steps and units here, while the runtime installation uses the
  // plain percentage below.
  void set_preparation_status(std::uint32_t step, std::uint64_t done_units) {
    record_.set_preparation_status(step, done_units);
  }
  void set_preparation_progress(std::uint32_t percent) { record_.set_preparation_progress(percent); }
  bool closed() const { return card_->closed(); }
  void raise() { card_->raise(); }

 private:
  void repaint() {
    if (card_) card_->set_percent(record_.percent());
  }
  PreparationRecord record_;
  std::unique_ptr<gui::ProgressCard> card_;
};

// A poster that drops events once the loop has ended.
struct LoopAlive {
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

// The real window side of BookShell, which the event handler drives. Members are destroyed in
// reverse order of declaration, so the web view goes before the window it was created in; keep
// window declared first.
class GtkBookShell final : public BookShell {
 public:
  std::unique_ptr<gui::Window> window;
  std::unique_ptr<gui::WebView> web_view;
  std::unique_ptr<PreparationWindow> preparation;
  fs::path root;

  void set_title(const std::string& title) override {
    if (window) window->set_title(title);
    test_log("title", title);
  }
  void show_window() override {
    if (window) window->show();
    test_log("shown");
  }
  bool has_web_view() const override { return web_view != nullptr; }
  // Needs a live web view, as do load_uri and evaluate_script: callers ask has_web_view() first,
  // because release_web_view() leaves the pointer null.
  void load_html(const std::string& html) override { web_view->load_html(html); }
  std::expected<void, std::string> load_uri(const std::string& uri) override {
    web_view->load_uri(uri);
    return {};
  }
  void evaluate_script(const std::string& script) override { web_view->evaluate_script(script); }
  // Asking for the state the window already has does nothing and logs nothing, so a page and the
  // bridge may both report the same change.
  void set_native_fullscreen(bool on) override {
    if (!window || window->is_fullscreen() == on) return;
    window->set_fullscreen(on);
    test_log("fullscreen", on ? "on" : "off");
  }
  void destroy_preparation() override { preparation.reset(); }
  void release_web_view() override { web_view.reset(); }
  void spawn_cleanup(const fs::path& folder, bool& started) override { spawn_cleanup_process(folder, root, started); }
  void show_error_box(const std::string& title, const std::string& text) override {
    test_log("message-box", title + "\t" + text);
    gui::show_error_box(title, text, nullptr);
  }
  Outcome open_uri(const std::string& uri) override { return platform::open_uri(uri); }
  // False without a web view. Input older than kUserGestureWindow does not count, and the refusal
  // is logged because the user sees nothing of it.
  bool user_acted_recently() const override {
    const bool acted = web_view && web_view->user_input_within(kUserGestureWindow);
    if (!acted) test_log("refused-link");
    return acted;
  }
  AttachmentSystem attachment_system() override {
    // The callback keeps a pointer to this shell, so the returned object must not outlive it; the
    // Download handler uses it within one call.
    return AttachmentSystem{[this](const SaveDialogRequest& request) {
      gui::SaveDialogOptions options{request.title, request.proposed_name, std::nullopt};
      // An extension "pdf" becomes the pattern "*.pdf"; without an extension the dialog gets no
      // filter.
      if (request.extension) options.filter = std::make_pair(std::string("文件"), "*." + *request.extension);
      return gui::save_file_dialog(window.get(), options);
    }};
  }
};

// For failures before a session folder exists: a web view needs that folder for its data, so a
// plain message box takes the place of the error page.
void show_startup_message(const std::string& text) {
  test_log("message-box", text);
  gui::show_error_box(std::string(kStartupCaption), text, nullptr);
}

// The start-up error window: a small page with the message; closing it ends
// the program through the same hand-over to the clean-up copy.
int show_startup_error(const fs::path& session_folder, const fs::path& root, const std::string& message) {
  test_log("startup-error", message);
  auto window = gui::Window::create({"ZEFT 电子书", 660, 410, 560, 320, kBackground, std::nullopt});
  if (!window) {
    std::cerr << "Error: " << window.error() << std::endl;
    return 1;
  }
  gui::WebViewOptions options;
  options.data_dir = session_folder;
  options.ephemeral = true;
  options.background = kBackground;
  // The page is loaded from a string, so any address other than about:blank is refused.
  options.allow_navigation = [](const std::string& url) { return url == "about:blank"; };
  auto view = gui::WebView::create(**window, std::move(options));
  if (!view) {
    std::cerr << "Error: " << view.error() << std::endl;
    return 1;
  }
  (*view)->load_html(render_error_page("电子书无法启动", message));
  (*window)->center_on_monitor();
  (*window)->show();
  test_log("title", "ZEFT 电子书");
  bool cleanup_started = false;
  bool closed = false;
  // Can be reached from the close button, a signal and the end of the main loop, so the flag makes
  // it run once. The view is dropped before the clean-up process starts, since the session folder
  // is its data directory.
  auto close = [&] {
    if (closed) return;
    closed = true;
    view->reset();
    spawn_cleanup_process(session_folder, root, cleanup_started);
  };
  (*window)->on_close_requested([&] {
    close();
    test_log("closed");
    gui::quit_main_loop();
  });
  gui::on_termination_signal([&] {
    close();
    test_log("closed");
    gui::quit_main_loop();
  });
  gui::run_main_loop();
  // Does nothing if a callback above has already closed; it covers a loop that ended in another
  // way.
  close();
  return 0;
}

// Decrypts the first resources into the cache while the card shows progress.
std::expected<void, std::string> preload_book_resources(SharedCache& cache, const std::vector<std::string>& items,
                                                        PreparationWindow& card) {
  // Progress counts whole items: with two items the card is told (0, 0), (1, 1) and (2, 2).
  const auto total = items.size();
  card.set_preparation_status(0, 0);
  for (std::size_t i = 0; i < total; ++i) {
    // The main loop is not running yet, so the card can repaint and notice a close only here,
    // between two items. With a single item this is never reached, and watch_preparation picks up
    // the close later.
    if (i > 0) {
      gui::ProgressCard::pump_events();
      if (card.closed()) return std::unexpected("用户取消了电子书准备");
    }
    // Locked afresh for each item and released at the end of the pass, so the lock is not held
    // while window events are pumped.
    auto locked = cache.lock();
    if (!locked) return std::unexpected("电子书资源缓存锁已损坏");
    // Shared, not copied: the bytes stay in the cache (or are wiped when dropped here).
    auto data = (*locked)->read_resource_shared(items[i]);
    if (!data) return std::unexpected(data.error().message());
    card.set_preparation_status(static_cast<std::uint32_t>(i + 1), i + 1);
  }
  return {};
}

// The preparation card as the runtime provisioning loop drives it.
class CardView : public PreparationView {
 public:
  // The installation counts 100 units in one step.
  CardView() : card_(std::make_unique<PreparationWindow>(1, 100)) {}
  void set_percent(std::uint32_t percent) override { card_->set_preparation_progress(percent); }
  bool closed() const override { return card_->closed(); }
  void pump_events() override { gui::ProgressCard::pump_events(); }
  void raise() override { card_->raise(); }

 private:
  std::unique_ptr<PreparationWindow> card_;
};

// Everything the installer thread uses lives as long as the thread, which is not
// joined (a cancel leaves it running until the program ends).
struct RealInstaller {
  LinkedRuntimeDetector detector{"WebKitGTK 4.1"};
  CurlDownloader downloader;
  OsslsigncodeVerifier verifier{"/etc/ssl/certs/ca-certificates.crt"};
  ProcessInstallerRunner runner;
};

// Connects the provisioning loop to the real detector, card and installer. The detector here lives
// only for this call; the installer thread can outlast it and therefore has its own in
// RealInstaller.
std::expected<std::string, std::string> ensure_runtime() {
  LinkedRuntimeDetector detector("WebKitGTK 4.1");
  EnsureSeams seams;
  seams.detector = &detector;
  seams.create_window = [] { return std::make_unique<CardView>(); };
  seams.start_installer = [](InstallerChannel::Sender sender) {
    auto root = platform::private_temp_root();
    // The detached thread captures copies only, nothing from this call's stack. A missing
    // temporary root is sent as a finished installation with an error, so the waiting side gets
    // its answer the usual way.
    std::thread([root, sender] {
      if (!root) return sender.send(InstallerFinished{std::unexpected(root.error())});
      // The seams below hold bare pointers into this object, so it must live until
      // webview2_install_thread returns.
      auto real = std::make_shared<RealInstaller>();
      InstallSeams install;
      install.detector = &real->detector;
      install.downloader = &real->downloader;
      install.verifier = &real->verifier;
      install.runner = &real->runner;
      install.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
      install.bootstrapper_url = std::string(kBootstrapperUrl);
      install.download_folder =
          download_folder_path(*root, static_cast<std::uint32_t>(::getpid()), std::chrono::system_clock::now());
      webview2_install_thread(install, sender);
    }).detach();
  };
  return ensure_webview2_runtime(seams);
}

}  // namespace

int run_runner_main(int argc, char** argv) {
  // Skips the program name; with argc 0 both ends are equal and the list is empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto root = session_root();
  if (root) {
    // Checked before the display is opened, so a clean-up copy works without one and never shows a
    // window.
    if (const auto cleanup = parse_cleanup_request(args, *root)) {
      run_cleanup_mode(cleanup->pid, cleanup->folder, *root, real_session_system());
      return 0;
    }
  }

  if (!gui::init(argc, argv)) {
    std::cerr << "Error: cannot open the display" << std::endl;
    return 1;
  }

  // The web view is linked into this program, so detection finds it and nothing is shown.
  if (auto runtime = ensure_runtime(); !runtime) {
    show_startup_message("Microsoft Edge WebView2 Runtime 不可用。\n\n" + runtime.error() +
                         "\n\n请连接网络后重试；如果系统不满足 WebView2 Runtime 的要求，请升级系统后再打开本电子书。");
    return 0;
  }

  // A missing root becomes a failed session here. Once the check below has passed, *root and
  // *session both hold a value and may be dereferenced.
  auto session = root ? create_session_folder(*root, real_session_system())
                      : std::expected<fs::path, std::string>(std::unexpected(root.error()));
  if (!session) {
    show_startup_message("无法创建 WebView2 临时运行目录。\n\n" + session.error());
    return 0;
  }

  // From here on a session folder exists, so failures are shown as an error page, whose closing
  // also starts the clean-up.
  auto opened = open_package(choose_package_path(args, platform::executable_path()));
  if (!opened) return show_startup_error(*session, *root, "无法打开电子书\n\n" + opened.error().message());
  auto package = std::make_shared<const OpenPackage>(std::move(*opened));
  const BookMetadata metadata = package->metadata;
  const std::string entry_path = package->entry_path;

  std::vector<std::string> preload{entry_path};
  // If the icon is the entry page itself it is not listed twice, so the step count matches the
  // distinct items.
  if (metadata.icon_path && *metadata.icon_path != entry_path) preload.push_back(*metadata.icon_path);
  auto shell = std::make_unique<GtkBookShell>();
  shell->root = *root;
  const auto items = static_cast<std::uint32_t>(preload.size());
  shell->preparation = std::make_unique<PreparationWindow>(items, items);

  auto cache = std::make_shared<SharedCache>(std::make_shared<PackageSource>(package),
                                             read_cache_budget(std::getenv("ZEFT_RESOURCE_CACHE_MB")));
  // Closing the card during preloading also ends here, with the cancel message as its error. The
  // card is removed first so that it does not stand beside the error window.
  if (auto loaded = preload_book_resources(*cache, preload, *shell->preparation); !loaded) {
    shell->preparation.reset();
    return show_startup_error(*session, *root, "无法安全准备电子书资源\n\n" + loaded.error());
  }

  RunnerState state;
  state.session_folder = *session;
  state.book_title = metadata.title;
  state.cache = cache;
  state.preparation = true;

  std::optional<gui::IconImage> icon;
  if (metadata.icon_path) {
    // An icon that cannot be loaded is not an error; the window is created without one.
    if (auto pixels = load_window_icon(*cache, *metadata.icon_path))
      icon = gui::IconImage{static_cast<int>(pixels->width), static_cast<int>(pixels->height), std::move(pixels->rgba)};
  }
  // Created but not yet shown: the BookReady or LoadTimeout event shows it, so the user sees the
  // preparation card until then.
  auto window =
      gui::Window::create({metadata.title, static_cast<int>(metadata.width), static_cast<int>(metadata.height),
                           kMinWidth, kMinHeight, kBackground, std::move(icon)});
  if (!window) {
    std::cerr << "Error: " << window.error() << std::endl;
    return 1;
  }
  shell->window = std::move(*window);
  shell->window->center_on_monitor();

  LoopAlive loop;
  int exit_status = 0;
  bool ended = false;
  // Each posted function owns a share of the alive flag, so it can still read the flag after this
  // function has returned. state and shell are plain references and are touched only while the
  // flag is true.
  EventPoster post = [alive = loop.alive, &state, &shell](RunnerEvent event) {
    gui::post_to_main([alive, &state, &shell, event = std::move(event)] {
      if (*alive) handle_runner_event(event, state, *shell);
    });
  };
  // The flag is cleared first, so events still queued cannot reach a shell whose web view is gone.
  // The close button, a signal and the card watcher can each call this; only the first call
  // counts.
  auto end_run = [&](int status) {
    if (ended) return;
    ended = true;
    exit_status = status;
    *loop.alive = false;
    run_close_path(state, *shell);
    test_log("closed");
    gui::quit_main_loop();
  };

  gui::WebViewOptions options;
  options.data_dir = *session;
  options.ephemeral = true;
  options.background = kBackground;
  options.console_to_stdout = test_log_enabled();
  options.local_scheme_same_origin = true;
  options.document_start_scripts = {ipc_object_script(kMessageHandler), std::string(book_ready_script()),
                                    std::string(fullscreen_bridge_script()), std::string(media_bridge_script())};
  // Must be the name given to ipc_object_script above, or messages from the page would have no
  // receiver.
  options.message_handler = std::string(kMessageHandler);
  options.on_message = [post](const std::string& text, const std::string& sender) {
    dispatch_ipc_message(post, sender, text);
  };
  // The lambda shares the flag with state: once the OpenOnline handler sets it, the next
  // navigation is judged by the new value.
  options.allow_navigation = [flag = state.online_navigation_allowed](const std::string& url) {
    return navigation_policy(*flag, url) == NavigationDecision::Allow;
  };
  options.on_load = [post](bool finished, const std::string& url) {
    on_page_load(post, finished ? LoadPhase::Finished : LoadPhase::Started, url);
  };
  options.on_title = [post](const std::string& title) { on_title_changed(post, title); };
  // The handler may run off the main thread, so it uses the cache alone and leaves state and shell
  // untouched.
  options.schemes.push_back(gui::SchemeRegistration{
      "zeft",
      [cache](const gui::SchemeRequest& request) {
        ResourceResponse answer = handle_resource_request(*cache, {request.method, request.uri, request.headers});
        gui::SchemeResponse response;
        response.status = answer.status;
        response.headers = std::move(answer.headers);
        // Hands over the cache's own buffer without a copy; it is null for a streamed answer. With
        // the limit of 262144 bytes, a 100000-byte page goes this way, while a 300000-byte picture
        // not in the cache comes through pull.
        response.shared_body = answer.body.shared();
        if (answer.pull) {
          // The pull reaches the cache, so it holds it for as long as it is held.
          response.pull_length = answer.pull_length;
          response.pull_body = [cache, pull = std::move(answer.pull)] { return pull(); };
        }
        return response;
      },
      true, true, true, /*off_main_thread=*/true});
  auto view = gui::WebView::create(*shell->window, std::move(options));
  if (!view) {
    std::cerr << "Error: " << view.error() << std::endl;
    return 1;
  }
  shell->web_view = std::move(*view);
  shell->web_view->load_uri(std::string(kStartUrl));

  // The timer is not cancelled when the book is ready; the event is then ignored by its handler,
  // or dropped if the run has ended.
  gui::call_after(std::chrono::duration_cast<std::chrono::milliseconds>(kLoadTimeout),
                  [post] { post(event::LoadTimeout{}); });
  shell->window->on_close_requested([&] { end_run(0); });
  // Asked to end by a signal: the same clean-up as a closed window.
  gui::on_termination_signal([&] { end_run(0); });
  // Closing the preparation card while the book loads ends the program like closing the window.
  std::function<void()> watch_preparation = [&] {
    // Stops re-arming itself once the run has ended or the card was taken down by BookReady or
    // LoadTimeout. Otherwise it looks again every 100 ms.
    if (ended || !state.preparation) return;
    if (shell->preparation && shell->preparation->closed()) return end_run(0);
    gui::call_after(std::chrono::milliseconds(100), watch_preparation);
  };
  watch_preparation();

  gui::run_main_loop();
  // Covers a main loop that ended without end_run, so the web view is still released and the
  // clean-up started.
  if (!ended) {
    ended = true;
    *loop.alive = false;
    run_close_path(state, *shell);
  }
  return exit_status;
}

}  // namespace zeft::runner
