/*
 * Checks the life of the browser's session folders, from creation and the sweep of stale ones to
 * removal by a separate cleanup run, along with the command-line choices made at startup. The code
 * under test asks a SessionSystem about processes, sleeping and time. The fixture answers these
 * from a set of live process ids and a counter, so no real process or waiting is involved. Folders
 * are real and lie below a temporary directory that is deleted after each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

#include "platform/paths.hpp"
#include "session_folder.hpp"
#include "startup.hpp"

namespace fs = std::filesystem;

namespace zeft::runner {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  // SetUp only chooses this path. The folder itself appears when make_old or the code under test
  // creates it.
  fs::path root;
  std::set<int> alive;
  int sleeps = 0;
  // The functions capture the fixture, so a test can change alive at any time and the next check
  // sees it. Sleeping only counts the call, which keeps waiting loops instant.
  SessionSystem system{[this](int pid) { return alive.count(pid) > 0; },
                       [this](std::chrono::milliseconds) { ++sleeps; },
                       [] { return fs::file_time_type::clock::now(); }};

  void SetUp() override {
    auto dir = platform::make_temp_dir("runner-session-");
    ASSERT_TRUE(dir);
    root = *dir / "ZEFT-WebView2";
  }
  // Removes the temporary directory above root, since removing root alone would leave it behind.
  void TearDown() override { fs::remove_all(root.parent_path()); }
  // Creates root as well if needed. An old folder is dated 25 hours back, which the sweep counts
  // as stale, while old = false leaves the current time on it.
  fs::path make_old(const std::string& name, bool old = true) {
    fs::create_directories(root / name);
    if (old) fs::last_write_time(root / name, fs::file_time_type::clock::now() - std::chrono::hours(25));
    return root / name;
  }
};

TEST_F(SessionTest, CreatesUniqueNamedFolder) {
  const auto folder = create_session_folder(root, system);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(*folder));
  // The name starts with this process's id, which lets a later sweep tell whether the owner still
  // runs.
  const std::string name = folder->filename().string();
  const std::string prefix = "session-" + std::to_string(::getpid()) + "-";
  EXPECT_TRUE(name.starts_with(prefix)) << name;
  EXPECT_TRUE(name.ends_with("-0")) << name;
  EXPECT_TRUE(is_session_folder(*folder, root));
  EXPECT_EQ(session_folder_name(4, 12, 3), "session-4-12-3");
}

TEST_F(SessionTest, RootRemovedByAnotherProgramsCleanUpIsMadeAgain) {
  // Another book program's clean-up removes the empty shared root right after this one made it (here: while
  // the sweep asks for the time, which happens between the two steps).
  SessionSystem racing{[](int) { return false; }, [](std::chrono::milliseconds) {},
                       [this] {
                         std::error_code ec;
                         // This form reports errors through ec and does not throw. It removes a
                         // directory only when it is empty, so on later calls a root that already
                         // holds the session folder stays.
                         fs::remove(root, ec);
                         return fs::file_time_type::clock::now();
                       }};
  const auto folder = create_session_folder(root, racing);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(SessionTest, SweepRemovesOnlyStaleFoldersOfEndedProcesses) {
  // The first number in a folder name is the process id, so this protects session-4-1-0 alone.
  alive = {4};
  // A name without a process id has no owner to wait for and goes by age alone.
  const auto letters = make_old("session-abc");
  const auto running = make_old("session-4-1-0");
  const auto ended = make_old("session-5-1-0");
  const auto young = make_old("session-6-1-0", false);
  const auto other_case = make_old("Session-7-1-0");
  std::ofstream(root / "session-8-1-0") << "file";
  // The file is made old as well, so only its not being a directory can save it from the sweep.
  fs::last_write_time(root / "session-8-1-0", fs::file_time_type::clock::now() - std::chrono::hours(25));
  sweep_session_folders(root, system);
  EXPECT_FALSE(fs::exists(letters));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_TRUE(fs::exists(young));
  EXPECT_TRUE(fs::exists(other_case));
  EXPECT_TRUE(fs::exists(root / "session-8-1-0"));
  // Nothing but the live process kept this folder: with process 4 gone, the same sweep removes it.
  alive.clear();
  sweep_session_folders(root, system);
  EXPECT_FALSE(fs::exists(running));
}

TEST_F(SessionTest, IsSessionFolder) {
  EXPECT_TRUE(is_session_folder(root / "session-1", root));
  // Doubled and trailing slashes make no difference, on either argument.
  EXPECT_TRUE(is_session_folder(fs::path(root.string() + "//session-1/"), root));
  EXPECT_TRUE(is_session_folder(root / "session-1", fs::path(root.string() + "/")));
  EXPECT_FALSE(is_session_folder(root, root));
  // Only a direct child of root counts. This guards deletion, so nested folders, siblings of root
  // and root itself are all refused.
  EXPECT_FALSE(is_session_folder(root / "session-1" / "session-2", root));
  EXPECT_FALSE(is_session_folder(root.parent_path() / "session-1", root));
  EXPECT_FALSE(is_session_folder(root / "Session-1", root));
  EXPECT_FALSE(is_session_folder(root / "sess", root));
}

TEST_F(SessionTest, CleanupWaitsForLiveProcessThenRemoves) {
  // The folder is new, which would spare it in a sweep. Cleanup goes by the process and ignores
  // the age.
  const auto folder = make_old("session-9-1-0", false);
  std::ofstream(folder / "data") << "x";
  alive = {9};
  int checks = 0;
  // Reports the process alive for the first four checks and ended on the fifth, so cleanup has to
  // ask again and stop right after the first "no".
  system.process_alive = [&](int pid) { return alive.count(pid) > 0 && ++checks < 5; };
  run_cleanup_mode(9, folder, root, system);
  EXPECT_EQ(checks, 5);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(root));  // the empty root goes too
}

TEST_F(SessionTest, CleanupOfEndedProcessDoesNotWaitAndKeepsOtherSessions) {
  const auto folder = make_old("session-9-1-0", false);
  const auto other = make_old("session-10-1-0", false);
  // No process is marked alive, so the folder goes without a single sleep. The other session's
  // folder remains, and root with it.
  run_cleanup_mode(9, folder, root, system);
  EXPECT_EQ(sleeps, 0);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(other));
  run_cleanup_mode(9, root.parent_path(), root, system);  // not a session folder: nothing
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(SessionTest, CleanupCommandLine) {
  // The folder is never created, so the request is judged by its path alone.
  const std::string folder = (root / "session-1-2-3").string();
  using Args = std::vector<std::string>;
  // The flag must come first, followed by exactly a process id and a session folder directly below
  // root. A plus sign before the id is allowed, a minus is not.
  ASSERT_TRUE(parse_cleanup_request(Args{"--zeft-cleanup-webview2", "+12", folder}, root));
  EXPECT_EQ(parse_cleanup_request(Args{"--zeft-cleanup-webview2", "12", folder}, root)->pid, 12u);
  EXPECT_FALSE(parse_cleanup_request(Args{"--zeft-cleanup-webview2", "12", folder, "x"}, root));
  EXPECT_FALSE(parse_cleanup_request(Args{"--zeft-cleanup-webview2", "12", root.string()}, root));
  EXPECT_FALSE(parse_cleanup_request(Args{"--zeft-cleanup-webview2", "-12", folder}, root));
  EXPECT_FALSE(parse_cleanup_request(Args{"x", "--zeft-cleanup-webview2", "12", folder}, root));
}

// In any other position, or without a value, --book is ignored and the program's own path is used.
// If that is empty too, a fixed name takes its place.
TEST(PackagePath, BookOnlyAsFirstArgument) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(choose_package_path(Args{"--book", "/b/x"}, "/self"), "/b/x");
  EXPECT_EQ(choose_package_path(Args{"x", "--book", "/b/x"}, "/self"), "/self");
  EXPECT_EQ(choose_package_path(Args{"--book"}, "/self"), "/self");
  EXPECT_EQ(choose_package_path(Args{}, ""), "zeft-runner");
}

}  // namespace
}  // namespace zeft::runner
