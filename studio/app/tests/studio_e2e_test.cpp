// The real studio program under the test display (scripts/test.sh runs ctest
// under xvfb-run), on the fixture page tree.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "e2e_harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;
using platform::testing::ceiling;
using platform::testing::wait_until;

// `extra` has to begin with '&', as in "&phase=write", because the port already opens the query.
std::string page_with_port(const std::string& page, const ReportServer& server, const std::string& extra = "") {
  return page + "?port=" + std::to_string(server.port()) + extra;
}

// A file that does not exist reads as an empty string, so callers can poll a log before its first
// write.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The studio's window by its process and title (other tests' studios may be on the same display).
std::string find_window(int pid, const std::string& title) {
  std::string out;
  wait_until(
      [&] {
        // --all demands that process and title both match, and the anchors stop a longer title
        // from matching.
        out = run_capture(
            {"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^" + title + "$"});
        return !out.empty();
      },
      10s);
  // Keeps the first id if several lines came back; after a timeout the result is empty.
  return out.substr(0, out.find('\n'));
}

// Looks at the window purely from outside, through X tools, so it needs no ReportServer.
TEST(StudioWindow, GeometryMinimumSizeAndBackground) {
  Sandbox sandbox;
  Child studio = start_studio(sandbox, "blank.html");
  const std::string id = find_window(studio.pid, "澄页书架");
  ASSERT_FALSE(id.empty()) << "window \"main\" never appeared";

  // The window manager places and sizes the window a moment after it is mapped: wait for its size.
  std::string geometry;
  std::smatch m;
  // Matches output such as "Position: 240,60 (screen: 0)" followed by "Geometry: 1440x960"; the
  // groups are x, y, width and height.
  const std::regex placed(R"(Position: (\d+),(\d+).*\n\s*Geometry: (\d+)x(\d+))");
  wait_until(
      [&] {
        geometry = run_capture({"xdotool", "getwindowgeometry", id});
        return std::regex_search(geometry, m, placed) && m[3] == "1440" && m[4] == "960";
      },
      5s);
  // Searched again without asking for a size, so a window that never reached 1440x960 fails below
  // with its real numbers. The matches in m point into `geometry`, which must not be changed while
  // they are used.
  ASSERT_TRUE(std::regex_search(geometry, m, placed)) << geometry;
  EXPECT_EQ(m[3], "1440");
  EXPECT_EQ(m[4], "960");
  const std::string screen = run_capture({"xdotool", "getdisplaygeometry"});
  int sw = 0, sh = 0;
  std::istringstream(screen) >> sw >> sh;
  // The window is expected in the middle of the screen: on 1920x1080 that is x = (1920 - 1440) / 2
  // = 240 and y = (1080 - 960) / 2 = 60.
  EXPECT_EQ(std::stoi(m[1]), (sw - 1440) / 2) << geometry;
  EXPECT_EQ(std::stoi(m[2]), (sh - 960) / 2) << geometry;

  // Minimum size is asked of the window manager; no system frame.
  const std::string hints = run_capture({"xprop", "-id", id, "WM_NORMAL_HINTS", "_MOTIF_WM_HINTS"});
  EXPECT_NE(hints.find("program specified minimum size: 1120 by 760"), std::string::npos) << hints;
  EXPECT_NE(hints.find("_MOTIF_WM_HINTS"), std::string::npos) << hints;

  // The page paints nothing: the web view's background shows. Raised first, as
  // other programs' windows may share the display.
  run_capture({"xdotool", "windowraise", id});
  std::string pixel;
  wait_until(
      [&] {
        // Samples one pixel at 700,500 and prints it as text. The expected srgb(11,14,19) is
        // #0b0e13.
        pixel = run_capture({"import", "-window", id, "-crop", "1x1+700+500", "txt:-"});
        return pixel.find("srgb(11,14,19)") != std::string::npos;
      },
      5s, 200ms);
  EXPECT_NE(pixel.find("srgb(11,14,19)"), std::string::npos) << pixel;
  studio.kill();
}

TEST(StudioWindow, PageWhoseProcessCrashesIsLoadedAgain) {
  Sandbox sandbox;
  ReportServer server;
  Child studio = start_studio(sandbox, page_with_port("reload.html", server));
  // The first load must have reported before the kill, otherwise load-2 would not prove a second
  // load.
  ASSERT_TRUE(server.wait("load-1"));
  // The studio's page process, a child of the studio itself (it handles SIGSEGV itself; a KILL ends it
  // as a crash would).
  std::string pid;
  wait_until(
      [&] {
        // The name is cut on purpose: Linux keeps only 15 characters of a process name, and
        // "WebKitWebProces" is exactly that long. -P limits the search to children of this studio,
        // so page processes of other tests are left alone.
        pid = run_capture({"pgrep", "-P", std::to_string(studio.pid), "WebKitWebProces"});
        return !pid.empty();
      },
      5s);
  ASSERT_FALSE(pid.empty());
  run_capture({"kill", "-KILL", pid.substr(0, pid.find('\n'))});
  EXPECT_TRUE(server.wait("load-2")) << "the page was not loaded again after its process crashed";
  studio.kill();
}

// Starts with DISPLAY and WAYLAND_DISPLAY removed and expects 101, the status run_studio documents
// for a fatal start-up failure.
TEST(StudioStart, WithoutADisplayIsFatal) {
  Sandbox sandbox;
  Child studio = start_studio(sandbox, "blank.html", {}, std::nullopt, false);
  auto status = studio.wait(20s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 101);
}

// Runs the studio twice on one sandbox: the first run writes, the second reads the data back. The
// port in the query differs between the runs, but a query is not part of a page's origin, so the
// stored data still belongs to the same page.
TEST(StudioStorage, DatabaseSurvivesARestartAndAliasesAnswerTheSameBytes) {
  Sandbox sandbox;
  {
    ReportServer server;
    Child studio = start_studio(sandbox, page_with_port("idb.html", server, "&phase=write"));
    auto assets = server.wait("assets");
    ASSERT_TRUE(assets);
    EXPECT_EQ(*assets, (Json{{"same", true}, {"missing", 404}}));
    ASSERT_TRUE(server.wait("written"));
    // The first studio has to be gone before the second starts, as a start that finds a running
    // studio hands over to it and ends.
    auto status = studio.wait(20s);  // the page closes window "main"
    if (!status) studio.kill();
    EXPECT_EQ(status, std::optional<int>(0));
  }
  ReportServer server;
  Child studio = start_studio(sandbox, page_with_port("idb.html", server, "&phase=read"));
  auto read = server.wait("read");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (Json{{"value", "kept across restarts"}, {"local", "local"}}));
  auto status = studio.wait(20s);
  if (!status) studio.kill();
}

TEST(StudioCommands, PagesCallCommandsReaderViewsOnlyEmitAndSecondStartsHandOver) {
  Sandbox sandbox;
  ReportServer server;
  const fs::path autostart = sandbox.config / "autostart" / "rur.av.aduvaziri.desktop";
  std::vector<bool> autostart_seen;
  // The hooks run before the page gets its answer, so they see the autostart file as it stands at
  // each step; checking from the test thread could come after the page has moved on.
  server.on_report("startup-on", [&](const Json&) { autostart_seen.push_back(fs::exists(autostart)); });
  server.on_report("startup-off", [&](const Json&) { autostart_seen.push_back(fs::exists(autostart)); });

  Child studio = start_studio(sandbox, page_with_port("commands.html", server));
  // These build the two reply shapes the page reports: ok with a value, or not ok with an error
  // text.
  auto ok = [](const Json& v) { return Json{{"ok", true}, {"value", v}}; };
  auto err = [](const std::string& e) { return Json{{"ok", false}, {"error", e}}; };

  EXPECT_EQ(server.wait("version"), ok("1.0.1"));
  EXPECT_EQ(server.wait("startup-initial"), ok(false));
  EXPECT_EQ(server.wait("startup-on"), ok(true));
  EXPECT_EQ(server.wait("startup-read"), ok(true));
  EXPECT_EQ(server.wait("startup-off"), ok(false));
  // Each hook finishes before its report is stored, so once "startup-off" has been waited for both
  // entries are in place: file present, then gone.
  EXPECT_EQ(autostart_seen, (std::vector<bool>{true, false}));

  EXPECT_EQ(server.wait("link"), ok(nullptr));
  // The opener runs detached: give it a moment to write its log.
  wait_until([&] { return !slurp(sandbox.xdg_log).empty(); }, 5s);
  // The address reaches the opener exactly as the page gave it, with the capitals in scheme and
  // host kept.
  EXPECT_EQ(slurp(sandbox.xdg_log), "HTTPS://Example.com/Path?q=1\n");

  auto invalid = server.wait("invalid");
  ASSERT_TRUE(invalid);
  // Command names are matched exactly: other capitals or, in the next case, a trailing space make
  // the name unknown. The doubled space in that message is the name's own.
  EXPECT_EQ((*invalid)[0], err("Command Get_App_Version not found"));
  EXPECT_EQ((*invalid)[1], err("Command get_app_version  not found"));
  EXPECT_EQ((*invalid)[2],
            err("invalid args `enabled` for command `set_launch_at_startup`: invalid type: string \"true\", "
                "expected a boolean"));
  EXPECT_EQ((*invalid)[3], err("invalid args `url` for command `open_external_url`: command open_external_url missing "
                               "required key url"));
  EXPECT_EQ((*invalid)[4]["ok"], false);

  EXPECT_EQ(server.wait("notice"), Json::array({ok(nullptr), ok(nullptr)}));
  auto notice_invoke = server.wait("notice-invoke");
  ASSERT_TRUE(notice_invoke);
  EXPECT_EQ((*notice_invoke)["ok"], false);
  // Both notice calls answered ok, yet only the first address was fetched. Waiting for
  // "notice-invoke" above makes sure that the first page had loaded before the counting.
  EXPECT_EQ(server.requests_for("/notice.html?n=1"), 1);
  EXPECT_EQ(server.requests_for("/notice.html?n=2"), 0);

  EXPECT_EQ(server.wait("create-reader"), ok(nullptr));
  EXPECT_EQ(server.wait("create-refused"),
            Json::array({err("native drag and drop is not offered for web views"),
                         err("web view option backgroundColor must be a colour like #07090d")}));
  auto reader_invoke = server.wait("reader-invoke");
  ASSERT_TRUE(reader_invoke);
  EXPECT_EQ((*reader_invoke)["ok"], false) << *reader_invoke;
  EXPECT_EQ((*server.wait("reader-op"))["ok"], false);
  EXPECT_EQ((*server.wait("reader-other-emit"))["ok"], false);
  EXPECT_EQ(server.wait("reader-emit"), ok(nullptr));
  // The reader page sent "forged" as its label, and the listener must get the view's real label
  // instead.
  EXPECT_EQ(server.wait("media-state"), (Json{{"playing", true}, {"webviewLabel", "online-reader-1"}}));
  EXPECT_EQ(server.wait("media-count"), Json(1));
  EXPECT_EQ(server.wait("eval"), ok(nullptr));

  ASSERT_TRUE(server.wait("ready-for-handoff"));
  fs::create_directories(sandbox.root / "books");
  const auto started = std::chrono::steady_clock::now();
  // Shares the sandbox, and so the runtime folder, with the running studio. Neither book file is
  // created, so the hand-over is tested on paths alone: the absolute one stays, the flag is
  // dropped, and the relative one is resolved against the second program's folder.
  Child second =
      start_studio(sandbox, "blank.html", {"/abs/one.vylx", "--flag", "rel/Two.VYLX"}, sandbox.root / "books");
  auto second_status = second.wait(20s);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(second_status);
  EXPECT_EQ(*second_status, 0);
  // Sanitizer builds start slower; the release program hands over well within a second.
  EXPECT_LT(elapsed, ceiling(5s));
  std::printf("second start handed over in %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));

  const std::string two = (sandbox.root / "books" / "rel" / "Two.VYLX").string();
  EXPECT_EQ(server.wait("handoff-event"), Json::array({"/abs/one.vylx", two}));
  EXPECT_EQ(server.wait("pending-1"), ok(Json::array({"/abs/one.vylx", two})));
  // Asking a second time gives an empty list: the first call took the pending paths.
  EXPECT_EQ(server.wait("pending-2"), ok(Json::array()));
  EXPECT_EQ(server.wait("events-seen"), Json(1));
  ASSERT_TRUE(server.wait("done"));
  // Checked with has() and only after "done": wait() would spend its whole timeout on a step that
  // should never come.
  EXPECT_FALSE(server.has("reader-leak"));
  EXPECT_FALSE(server.has("error"));
  studio.kill();
}

}  // namespace
}  // namespace e2e
