/*
 * Runs the system commands against a recording shell and a temporary autostart directory, so no
 * real window, browser or user setting is touched. The fixture registers the commands once per
 * test; call then takes JSON through argument extraction and the registry to the handler, as a
 * named command. Tests compare the returned JSON or exact error text with what the fake shell and
 * the opened_ list recorded.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "studio/dispatcher/dispatcher.hpp"
#include "studio/system/system_commands.hpp"

namespace studio {
namespace {
namespace fs = std::filesystem;

// Records each action in call order and reports success, so shell failures are not exercised here.
// Labels are compared exactly, including case.
class FakeShell : public SystemShell {
 public:
  std::vector<std::string> labels{"main"};
  std::vector<std::string> log;
  std::vector<std::pair<std::string, Json>> events;
  std::vector<fs::path> allowed;
  bool has_webview(std::string_view label) const override {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
  }
  std::expected<void, std::string> show_window(std::string_view l) override { return note("show " + std::string(l)); }
  std::expected<void, std::string> focus_window(std::string_view l) override { return note("focus " + std::string(l)); }
  std::expected<void, std::string> raise_window(std::string_view l) override { return note("raise " + std::string(l)); }
  std::expected<void, std::string> open_notification_window(const std::string& url) override {
    // Registering the label makes the next has_webview call find the window, which is what sends a
    // second notification down the show-and-focus path.
    labels.push_back("ad-notification");
    return note("open " + url);
  }
  std::expected<void, std::string> eval_script(std::string_view l, const std::string& s) override {
    return note("eval " + std::string(l) + " " + s);
  }
  void emit(std::string_view e, const Json& p) override { events.emplace_back(std::string(e), p); }
  void allow_asset_path(const fs::path& p) override { allowed.push_back(p); }

 private:
  std::expected<void, std::string> note(std::string s) {
    log.push_back(std::move(s));
    return {};
  }
};

// Supplies the context argument that the handler signature demands; the system commands do not use
// it.
class NullContext : public CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const Json&) override {}
  void exit_app(int) override {}
  void allow_asset_path(const fs::path&) override {}

 private:
  std::string label_ = "main";
};

// GoogleTest builds a new fixture for each test, so the directory, registry, pending list and logs
// start fresh.
class SystemCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qv-system-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // The autostart folder is not created here; enabling startup has to create it. The executable
    // path contains a space so that the quoting in the Exec line matters.
    SystemEnvironment env{[this] { return dir_ / "autostart" / "rur.av.aduvaziri.desktop"; },
                          []() -> std::expected<fs::path, std::string> { return fs::path("/opt/qv dir/qv-daverazez"); },
                          [this](const std::string& url) -> std::expected<void, std::string> {
                            opened_.push_back(url);
                            return {};
                          }};
    ASSERT_TRUE(register_system_commands(registry_, shell_, pending_, env));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A wrongly typed argument comes back as an error from extract_args, before the handler runs.
  // The name must be a known, bound command, because both lookups are dereferenced directly.
  CommandResult call(const std::string& name, Json args) {
    const auto* spec = find_command_spec(name);
    auto extracted = extract_args(*spec, args);
    if (!extracted) return std::unexpected(extracted.error());
    NullContext context;
    return (*registry_.find(name))(*extracted, context);
  }
  // Use only on a successful result that holds Json; errors are read through error() instead.
  static Json value(const CommandResult& r) { return std::get<Json>(*r); }

  fs::path dir_;
  CommandRegistry registry_;
  FakeShell shell_;
  PendingOpenFiles pending_;
  std::vector<std::string> opened_;
};

TEST_F(SystemCommands, VersionIgnoresArguments) { EXPECT_EQ(value(call("get_app_version", Json{{"x", 1}})), "1.0.1"); }

TEST_F(SystemCommands, StartupRegistrationFileAppearsAndDisappears) {
  // Neither the file nor its folder exists yet, and that reads as false, not as a failure.
  EXPECT_EQ(value(call("get_launch_at_startup", Json::object())), false);
  EXPECT_EQ(value(call("set_launch_at_startup", Json{{"enabled", false}})), false);  // nothing to remove
  EXPECT_EQ(value(call("set_launch_at_startup", Json{{"enabled", true}})), true);
  EXPECT_EQ(value(call("set_launch_at_startup", Json{{"enabled", true}})), true);  // overwritten
  EXPECT_EQ(value(call("get_launch_at_startup", Json::object())), true);
  std::ifstream in(dir_ / "autostart" / "rur.av.aduvaziri.desktop");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The path has no character that needs escaping, so the Exec value is just the path inside
  // quotes.
  EXPECT_NE(text.find("Exec=\"/opt/qv dir/qv-daverazez\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=澄页书架"), std::string::npos);
  EXPECT_EQ(value(call("set_launch_at_startup", Json{{"enabled", false}})), false);
  EXPECT_FALSE(fs::exists(dir_ / "autostart" / "rur.av.aduvaziri.desktop"));
  // The string "true" is not converted to a boolean.
  EXPECT_EQ(
      call("set_launch_at_startup", Json{{"enabled", "true"}}).error(),
      "invalid args `enabled` for command `set_launch_at_startup`: invalid type: string \"true\", expected a boolean");
}

TEST_F(SystemCommands, ExternalLinks) {
  // The ideographic space and the newline are trimmed, while the upper-case scheme and path
  // survive to the opener.
  EXPECT_EQ(value(call("open_external_url", Json{{"url", " \xE3\x80\x80HTTPS://Example.com/A \n"}})), nullptr);
  EXPECT_EQ(value(call("open_external_url", Json{{"url", "http://"}})), nullptr);
  for (const char* bad : {"mailto:a@b.c", "ftp://x", "", "javascript:alert(1)", " file:///etc"}) {
    EXPECT_EQ(call("open_external_url", Json{{"url", bad}}).error(), "仅支持 HTTP 或 HTTPS 链接。") << bad;
  }
  // Exactly the two accepted links arrive, so none of the refused ones reached open_url.
  EXPECT_EQ(opened_, (std::vector<std::string>{"HTTPS://Example.com/A", "http://"}));
}

TEST_F(SystemCommands, NotificationWindowOpensOnce) {
  EXPECT_EQ(value(call("open_ad_notification", Json{{"url", " https://ads.example.com/a "}})), nullptr);
  EXPECT_EQ(value(call("open_ad_notification", Json{{"url", "https://ads.example.com/b"}})), nullptr);
  // The second address appears nowhere in the log: the existing window is shown and then focused,
  // without loading /b.
  EXPECT_EQ(shell_.log, (std::vector<std::string>{"open https://ads.example.com/a", "show ad-notification",
                                                  "focus ad-notification"}));
  // The window is open by now, yet a bad address still fails, because validation comes before the
  // window lookup.
  EXPECT_EQ(call("open_ad_notification", Json{{"url", "https://"}}).error(), "广告通知地址无效：empty host");
  EXPECT_EQ(call("open_ad_notification", Json{{"url", "not a url"}}).error(),
            "广告通知地址无效：relative URL without a base");
  EXPECT_EQ(call("open_ad_notification", Json{{"url", "https://a:99999/"}}).error(),
            "广告通知地址无效：invalid port number");
  // This parses as a URL with a non-special scheme, so it skips the host checks and is refused
  // only by the last test.
  EXPECT_EQ(call("open_ad_notification", Json{{"url", "mailto:x@y.z"}}).error(), "广告通知仅支持 HTTP 或 HTTPS 地址。");
  EXPECT_EQ(call("open_ad_notification", Json{{"url", "file:///etc/passwd"}}).error(),
            "广告通知仅支持 HTTP 或 HTTPS 地址。");
}

TEST_F(SystemCommands, ScriptsReachLabelledViews) {
  shell_.labels.push_back("online-reader-1");
  // The label is trimmed before the lookup, but its case is kept, which is why the capitalised
  // spelling below finds no view.
  EXPECT_EQ(value(call("eval_webview_script", Json{{"label", "  online-reader-1 "}, {"script", "1+1"}})), nullptr);
  EXPECT_EQ(shell_.log.back(), "eval online-reader-1 1+1");
  EXPECT_EQ(call("eval_webview_script", Json{{"label", "Online-Reader-1"}, {"script", "1"}}).error(),
            "阅读窗口尚未准备完成。");
}

TEST_F(SystemCommands, SecondStartHandsFilesOver) {
  // Queued directly, standing for a file from this instance's own start; it must come out ahead of
  // the forwarded ones.
  pending_.append({"/own.vylx"});
  // The program path and --x are dropped, the absolute path stays as it is, and rel/b.VYLX is
  // joined to /home/u/books.
  forward_second_instance_files(shell_, pending_, {"/usr/bin/qv", "/abs/a.vylx", "--x", "rel/b.VYLX"}, "/home/u/books");
  forward_second_instance_files(shell_, pending_, {"/usr/bin/qv"}, "/home/u");  // raises, sends nothing
  ASSERT_EQ(shell_.events.size(), 1u);
  EXPECT_EQ(shell_.events[0].first, "qv-open-file-paths");
  EXPECT_EQ(shell_.events[0].second, Json({"/abs/a.vylx", "/home/u/books/rel/b.VYLX"}));
  EXPECT_EQ(value(call("take_pending_open_files", Json::object())),
            Json({"/own.vylx", "/abs/a.vylx", "/home/u/books/rel/b.VYLX"}));
  // A drained list is an empty JSON array, not null.
  EXPECT_EQ(value(call("take_pending_open_files", Json::object())), Json::array());
  EXPECT_EQ(std::count(shell_.log.begin(), shell_.log.end(), "raise main"), 2);
  // Only the two forwarded paths are allowed as assets; appending /own.vylx to the list grants
  // nothing by itself.
  EXPECT_EQ(shell_.allowed.size(), 2u);
}

}  // namespace
}  // namespace studio
