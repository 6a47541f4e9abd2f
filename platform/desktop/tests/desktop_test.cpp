#include <platform/testing/env_guard.hpp>
#include "platform/desktop.hpp"

#include "platform/process.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using ::platform::testing::EnvGuard;

// A stand-in file manager that owns org.freedesktop.FileManager1 on a bus
// and records every ShowItems call.
class FakeFileManager {
 public:
  // Blocks until the worker has finished its setup, so afterwards either the bus name is owned or
  // ok() is false.
  explicit FakeFileManager(const std::string& address) {
    std::promise<bool> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, &ready] { serve(address, ready); });
    ok_ = started.get();
  }
  ~FakeFileManager() {
    // The loop is null when setup failed; the worker then ends by itself and only the join is
    // needed.
    if (loop_ != nullptr) g_main_loop_quit(loop_);
    thread_.join();
  }
  bool ok() const { return ok_; }
  std::vector<std::string> uris() {
    // The list is copied under the lock because on_call appends to it from the worker thread.
    std::lock_guard lock(mutex_);
    return uris_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    if (std::string(method) == "ShowItems") {
      const gchar** uris = nullptr;
      const gchar* startup = nullptr;
      // "^a&s" allocates just the array and borrows the strings from params. That is why g_free
      // releases it without freeing the strings, and why each one is copied into uris_.
      g_variant_get(params, "(^a&s&s)", &uris, &startup);
      std::lock_guard lock(self->mutex_);
      for (auto u = uris; u != nullptr && *u != nullptr; ++u) self->uris_.emplace_back(*u);
      g_free(uris);
    }
    // The reply goes out after the URI is stored, so a caller that has its answer can rely on
    // uris() holding it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  void serve(const std::string& address, std::promise<bool>& ready) {
    GMainContext* ctx = g_main_context_new();
    // GDBus delivers calls to the context that is the thread default when the object is
    // registered. Pushing this one first brings them to the loop run below.
    g_main_context_push_thread_default(ctx);
    GError* error = nullptr;
    GDBusConnection* conn = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    bool good = conn != nullptr;
    GDBusNodeInfo* info = nullptr;
    if (good) {
      info = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
          "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
          "</method></interface></node>",
          nullptr);
      static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so whoever finds the name owned
      // also finds the object behind it.
      good = g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                               this, nullptr, nullptr) != 0;
      GVariant* reply =
          g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // Stays 0 when the request fails, which the ownership test below then rejects.
      guint32 code = 0;
      if (reply != nullptr) {
        g_variant_get(reply, "(u)", &code);
        g_variant_unref(reply);
      }
      good = good && code == 1;  // primary owner
    }
    g_clear_error(&error);
    // Set before the promise is fulfilled, so the destructor, which runs after the constructor's
    // wait, sees the final pointer.
    if (good) loop_ = g_main_loop_new(ctx, FALSE);
    ready.set_value(good);
    if (good) {
      // Serves calls here until the destructor quits the loop.
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    // Reached both after a served run and after a failed setup, so each object is tested before
    // its release.
    if (conn != nullptr) {
      g_dbus_connection_close_sync(conn, nullptr, nullptr);
      g_object_unref(conn);
    }
    if (info != nullptr) g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(ctx);
    g_main_context_unref(ctx);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<std::string> uris_;
};

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qv-desktop-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directories(dir_ / "bin");
    // The recording stand-in for xdg-open: one argument per line.
    std::ofstream(dir_ / "bin" / "xdg-open") << "#!/bin/sh\n"
                                                "printf '%s\\n' \"$@\" > \"$QV_TEST_RECORD.part\"\n"
                                                "mv \"$QV_TEST_RECORD.part\" \"$QV_TEST_RECORD\"\n";
    fs::permissions(dir_ / "bin" / "xdg-open", fs::perms(0755));
    const char* path = std::getenv("PATH");
    env_.set("PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    env_.set("QV_TEST_RECORD", record().string());
    // Without these two variables the code under test finds no bus, so the user's own file manager
    // is never called.
    env_.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
  }
  void TearDown() override {
    // The test for a positive pid matters: kill with pid 0 would signal the whole process group of
    // the test.
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path record() const { return dir_ / "opened.txt"; }

  // Arguments the stand-in received, once it has run.
  std::optional<std::string> recorded() {
    // open_uri returns before the script is done, so this polls for up to 500 x 10 ms, or 5
    // seconds. The script renames its finished ".part" file, so a record that exists is complete.
    // It is removed after reading so that the next call waits for a new one.
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(record())) {
        std::ifstream in(record());
        std::stringstream s;
        s << in.rdbuf();
        fs::remove(record());
        return s.str();
      }
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }

  // A private session bus for this test only.
  std::string start_bus() {
    auto r = platform::run_process({"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                                   {.timeout = 10s});
    if (!r || r->exit_code != 0) return {};
    std::istringstream out(r->out);
    std::string address;
    // The daemon prints its address and then its pid, and extraction stops at whitespace, so the
    // two land in separate variables.
    out >> address >> bus_pid_;
    env_.set("DBUS_SESSION_BUS_ADDRESS", address);
    return address;
  }

  fs::path dir_;
  EnvGuard env_;
  int bus_pid_ = 0;
};

TEST(FileUri, PercentEncodesEverythingButPlainCharacters) {
  // The Chinese character takes three UTF-8 bytes, E4 B9 A6, and each is escaped separately.
  EXPECT_EQ(platform::file_uri("/home/u/My Books/书 #1%.pdf"), "file:///home/u/My%20Books/%E4%B9%A6%20%231%25.pdf");
  EXPECT_EQ(platform::file_uri("/a-b_c.d~e"), "file:///a-b_c.d~e");
}

TEST_F(DesktopTest, OpenUriHandsTheAddressOverAsOneArgument) {
  // These hold spaces and shell characters. A split argument would show up as an extra line in the
  // record, and an expanded one as changed text.
  for (std::string uri : {"https://example.com/a b?x=1&y=$(id)", "mailto:someone@example.com", "/srv/books/a;b.pdf"}) {
    ASSERT_TRUE(platform::open_uri(uri)) << uri;
    EXPECT_EQ(recorded(), uri + "\n");
  }
}

TEST_F(DesktopTest, OpenUriRefusesWhatItCannotOpenSafely) {
  EXPECT_FALSE(platform::open_uri(""));
  EXPECT_FALSE(platform::open_uri("--help"));
  env_.set("PATH", (dir_ / "empty").string());
  auto r = platform::open_uri("https://example.com/");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("xdg-open"), std::string::npos);
}

TEST_F(DesktopTest, RevealWithoutBusOpensTheFolder) {
  fs::create_directories(dir_ / "shelf");
  std::ofstream(dir_ / "shelf" / "book one.pdf") << "x";
  ASSERT_TRUE(platform::reveal_in_file_manager(dir_ / "shelf" / "book one.pdf"));
  EXPECT_EQ(recorded(), (dir_ / "shelf").string() + "\n");
  // The trailing slash makes the folder itself the item, so its parent is what gets opened.
  ASSERT_TRUE(platform::reveal_in_file_manager(dir_ / "shelf" / ""));
  EXPECT_EQ(recorded(), dir_.string() + "\n");
}

TEST_F(DesktopTest, RevealAsksTheFileManagerOnTheBus) {
  const std::string address = start_bus();
  if (address.empty()) GTEST_SKIP() << "dbus-daemon is not available";

  // Nobody owns FileManager1 yet: the folder is opened instead.
  const fs::path item = dir_ / "my shelf" / "书.epub";
  ASSERT_TRUE(platform::reveal_in_file_manager(item));
  EXPECT_EQ(recorded(), (dir_ / "my shelf").string() + "\n");

  FakeFileManager fm(address);
  ASSERT_TRUE(fm.ok());
  ASSERT_TRUE(platform::reveal_in_file_manager(item));
  // The earlier attempt ran before the fake owned the name, so exactly one URI is expected.
  EXPECT_EQ(fm.uris(), std::vector<std::string>{platform::file_uri(item)});
  EXPECT_FALSE(fs::exists(record()));  // xdg-open was not needed
}

}  // namespace
