/*
 * Tests the folder lookups, the private temporary root, the temporary files and directories, and
 * the random name tokens. The fixture points HOME and TMPDIR into a new directory per test and
 * unsets XDG_RUNTIME_DIR, so results depend on the test's own tree and not on the user's session.
 * Tests then change single variables through env_ or plant entries at the expected root to reach
 * the fallback and refusal branches.
 */
#include <platform/testing/env_guard.hpp>
#include "platform/paths.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using ::platform::testing::EnvGuard;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-paths-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // With this variable unset the temporary root is derived from TMPDIR, which is what
    // expected_root assumes.
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
    env_.set("TMPDIR", dir_.string());
    // The home directory is named but not created; the lookups only build paths and do not need it
    // to exist.
    env_.set("HOME", (dir_ / "home").string());
  }
  void TearDown() override {
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Repeats the naming rule of the TMPDIR fallback, so a change to that rule has to be made here
  // as well.
  fs::path expected_root() const { return dir_ / ("qv-tmp-" + std::to_string(::geteuid())); }

  fs::path dir_;
  EnvGuard env_;
};

// lstat reports on the entry itself, so a link would not pass with the mode of its target. The
// mask keeps the permission bits plus setuid, setgid and sticky.
mode_t mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST_F(PathsTest, KnownFoldersFollowXdgAndIgnoreRelativeValues) {
  struct Case {
    const char* var;
    fs::path (*fn)();
    const char* fallback;
  };
  const Case cases[] = {
      {"XDG_DATA_HOME", platform::data_home, ".local/share"},
      {"XDG_CONFIG_HOME", platform::config_home, ".config"},
      {"XDG_CACHE_HOME", platform::cache_home, ".cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.var);
    env_.set(c.var, "/opt/somewhere");
    EXPECT_EQ(c.fn(), fs::path("/opt/somewhere"));
    // A relative value has to behave exactly like an unset one, which the next two checks compare
    // against the same fallback.
    env_.set(c.var, "relative/dir");
    EXPECT_EQ(c.fn(), dir_ / "home" / c.fallback);
    env_.set(c.var, std::nullopt);
    EXPECT_EQ(c.fn(), dir_ / "home" / c.fallback);
  }
}

TEST_F(PathsTest, DownloadDirReadsUserDirsFile) {
  const fs::path cfg = dir_ / "cfg";
  // download_dir looks for user-dirs.dirs under config_home, so this variable decides which file
  // it reads.
  env_.set("XDG_CONFIG_HOME", cfg.string());
  fs::create_directories(cfg);
  const fs::path home = dir_ / "home";
  struct Case {
    const char* contents;
    fs::path expected;
  };
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
       home / "Téléchargements"},
      {"XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
      {"XDG_DOWNLOAD_DIR=\"relative\"\n", home / "Downloads"},
      {"", home / "Downloads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    // The temporary stream truncates the old contents and is closed at the end of the statement,
    // so the text is on file before download_dir reads it.
    std::ofstream(cfg / "user-dirs.dirs") << c.contents;
    EXPECT_EQ(platform::download_dir(), c.expected);
  }
  // The empty file was covered by the last case; this covers a file that does not exist.
  fs::remove(cfg / "user-dirs.dirs");
  EXPECT_EQ(platform::download_dir(), home / "Downloads");
}

TEST_F(PathsTest, ExecutablePathIsThisTest) {
  fs::path exe = platform::executable_path();
  EXPECT_TRUE(exe.is_absolute());
  // Tied to the name of the test binary, so renaming that binary breaks this check.
  EXPECT_EQ(exe.filename(), "platform_paths_tests");
}

TEST_F(PathsTest, TempRootIsCreatedPrivate) {
  auto root = platform::private_temp_root();
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, expected_root());
  EXPECT_EQ(mode_of(*root), 0700u);
  // Asking again accepts the existing folder.
  auto again = platform::private_temp_root();
  ASSERT_TRUE(again) << again.error();

  // The runtime folder wins when it exists.
  fs::create_directories(dir_ / "run");
  env_.set("XDG_RUNTIME_DIR", (dir_ / "run").string());
  auto rt = platform::private_temp_root();
  ASSERT_TRUE(rt) << rt.error();
  EXPECT_EQ(*rt, dir_ / "run" / "qv-tmp");
  // A missing runtime folder falls back to TMPDIR.
  env_.set("XDG_RUNTIME_DIR", (dir_ / "missing").string());
  // On an error value_or gives an empty path, which fails the comparison instead of accessing a
  // missing value.
  EXPECT_EQ(platform::private_temp_root().value_or(""), expected_root());
}

TEST_F(PathsTest, TempRootRefusesUnsafeFolders) {
  const fs::path root = expected_root();
  // A symbolic link planted in its place.
  fs::create_directories(dir_ / "elsewhere");
  // The link points to a real directory of the same user, so it is refused for being a link and
  // not for its target.
  fs::create_symlink(dir_ / "elsewhere", root);
  auto r = platform::private_temp_root();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("symbolic link"), std::string::npos) << r.error();
  EXPECT_FALSE(platform::make_temp_file("x"));
  // Removes the link alone and leaves its target, which frees the name for the next case.
  fs::remove(root);

  // A folder others can enter.
  fs::create_directory(root);
  // Set explicitly because the mode given at creation depends on the umask.
  fs::permissions(root, fs::perms(0755));
  r = platform::private_temp_root();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("other users"), std::string::npos) << r.error();
  // Restoring 0700 on the same directory has to make it acceptable, which shows that the mode was
  // the only reason for the refusal.
  fs::permissions(root, fs::perms(0700));
  EXPECT_TRUE(platform::private_temp_root());

  // A folder owned by someone else (tests run as root, so hand it over).
  if (::geteuid() == 0) {
    // The mode is still 0700 here, so ownership is the only thing left to object to. Changing the
    // owner needs root, hence the condition above.
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    r = platform::private_temp_root();
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("another user"), std::string::npos) << r.error();
  }
  fs::remove_all(root);

  // A plain file in its place.
  std::ofstream(root) << "x";
  // mkdir reports EEXIST for the file, and the open with O_DIRECTORY then fails.
  EXPECT_FALSE(platform::private_temp_root());
}

TEST_F(PathsTest, TempFilesAndDirsAreFreshPrivateAndUnique) {
  std::set<fs::path> seen;
  for (int i = 0; i < 50; ++i) {
    auto f = platform::make_temp_file("logo-", ".png");
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->path.parent_path(), expected_root());
    const std::string name = f->path.filename().string();
    EXPECT_TRUE(name.starts_with("logo-") && name.ends_with(".png")) << name;
    EXPECT_EQ(mode_of(f->path), 0600u);
    // Writing through the returned descriptor shows that it is open for writing; the test owns it
    // and closes it next.
    EXPECT_EQ(::write(f->fd, "ab", 2), 2);
    ::close(f->fd);
    // insert answers false for a path seen before, so files and directories together must give 100
    // distinct paths over the 50 rounds.
    EXPECT_TRUE(seen.insert(f->path).second);

    auto d = platform::make_temp_dir("work-");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(d->filename().string().starts_with("work-"));
    EXPECT_EQ(mode_of(*d), 0700u);
    EXPECT_TRUE(seen.insert(*d).second);
  }
  for (std::string_view bad : {"a/b", "../x"}) {
    EXPECT_FALSE(platform::make_temp_file(bad));
    EXPECT_FALSE(platform::make_temp_dir(bad));
  }
  // The suffix is checked as well as the prefix.
  EXPECT_FALSE(platform::make_temp_file("a", "/b"));
}

TEST_F(PathsTest, ConcurrentTempFilesNeverShareAName) {
  constexpr int threads = 8, per_thread = 40;
  // Sized before the threads start, and each thread appends only to its own element, so no lock is
  // needed.
  std::vector<std::vector<fs::path>> made(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) {
        auto f = platform::make_temp_file("same-");
        // A failed creation is not reported here but leaves the final count below 8 * 40 = 320, so
        // the test still fails.
        if (!f) continue;
        ::close(f->fd);
        made[t].push_back(f->path);
      }
    });
  }
  for (auto& th : pool) th.join();
  std::set<fs::path> all;
  for (auto& v : made)
    for (auto& p : v) all.insert(p);
  EXPECT_EQ(all.size(), static_cast<std::size_t>(threads * per_thread));
}

TEST(UniqueToken, HasRequestedLengthAndAlphabet) {
  // Length 100 exceeds the 64-byte random buffer, so unique_token has to fill it at least twice.
  for (std::size_t len : {1u, 16u, 100u}) {
    std::string t = platform::unique_token(len);
    EXPECT_EQ(t.size(), len);
    EXPECT_EQ(t.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
  }
  EXPECT_NE(platform::unique_token(), platform::unique_token());
}

}  // namespace
