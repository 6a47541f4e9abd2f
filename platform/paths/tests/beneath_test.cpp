/*
 * Checks that opening paths beneath a root directory cannot end up outside it, whether through
 * links, dot-dot components, absolute paths or a link swapped in during the open. Each test runs
 * twice, with openat2 switched on and off, over a fresh tree holding root/sub and a sibling
 * directory called outside. Both directories hold a data.txt whose text names its side, so the
 * content read tells where an open landed.
 */
#include "platform/beneath.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string read_all(int fd) {
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

class Beneath : public ::testing::TestWithParam<bool> {
 protected:
  // The switch is set before any open, so the whole test uses one mode. mkdtemp writes the final
  // name into tmpl, which therefore has to be a writable array.
  void SetUp() override {
    platform::set_openat2_enabled(GetParam());
    char tmpl[] = "/tmp/qv-beneath-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    top_ = tmpl;
    fs::create_directories(root() / "sub");
    fs::create_directories(top_ / "outside");
    std::ofstream(root() / "sub" / "data.txt") << "inside";
    std::ofstream(top_ / "outside" / "data.txt") << "outside";
  }
  void TearDown() override {
    // Turned back on so that the mode of this run does not carry over into later tests.
    platform::set_openat2_enabled(true);
    fs::remove_all(top_);
  }
  fs::path root() const { return top_ / "root"; }
  fs::path top_;
};

TEST_P(Beneath, OpensInsideAndRefusesEveryWayOut) {
  auto inside = platform::open_beneath(root(), "sub/data.txt", O_RDONLY);
  ASSERT_TRUE(inside.has_value()) << inside.error();
  EXPECT_EQ(read_all(inside->get()), "inside");

  fs::create_directory_symlink(top_ / "outside", root() / "out-dir");
  fs::create_symlink(top_ / "outside" / "data.txt", root() / "out-file");
  // A relative target is resolved from the directory holding the link, so this leads from root up
  // to top_ and into outside.
  fs::create_symlink("../outside/data.txt", root() / "out-relative");
  for (const char* way_out :
       {"out-dir/data.txt", "out-file", "out-relative", "../outside/data.txt", "sub/../../outside/data.txt"}) {
    auto r = platform::open_beneath(root(), way_out, O_RDONLY);
    EXPECT_FALSE(r.has_value()) << way_out;
  }
  EXPECT_FALSE(platform::open_beneath(root(), "/etc/passwd", O_RDONLY).has_value());

  // Folders are created beneath the root, never through a link.
  auto made = platform::open_dir_beneath(root(), "new/deeper", true);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(fs::is_directory(root() / "new" / "deeper"));
  // Both the refusal and the absence of the directory are checked, since a call could fail after
  // having already created something outside.
  EXPECT_FALSE(platform::open_dir_beneath(root(), "out-dir/made-outside", true).has_value());
  EXPECT_FALSE(fs::exists(top_ / "outside" / "made-outside"));
}

// A folder on the way is swapped for a link to the outside over and over
// while files are opened beneath the root: no open may land outside.
TEST_P(Beneath, SwappedLinkNeverLeadsOut) {
  fs::create_directory_symlink(top_ / "outside", root() / "alt");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // RENAME_EXCHANGE swaps both names atomically, so "sub" exists throughout and is at each
    // moment either the real directory or the link.
    const std::string a = (root() / "sub").string(), b = (root() / "alt").string();
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int escaped = 0, written_outside = 0;
  for (int i = 0; i < 2000; ++i) {
    // A refused open is a correct outcome while the link is in place; only reading the outside
    // text counts as an escape.
    if (auto r = platform::open_beneath(root(), "sub/data.txt", O_RDONLY); r && read_all(r->get()) == "outside")
      ++escaped;
    if (auto d = platform::open_dir_beneath(root(), "sub", false)) {
      // Goes through the descriptor, so a swap after the directory was opened has no effect on
      // where the file is created. Without O_EXCL later rounds simply reopen it.
      const int fd = ::openat(d->get(), "new.txt", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    if (fs::exists(top_ / "outside" / "new.txt")) ++written_outside;
  }
  // Has to come before the join, as the swapper loops until it sees the flag.
  stop = true;
  swapper.join();
  EXPECT_EQ(escaped, 0);
  EXPECT_EQ(written_outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, Beneath, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? std::string("openat2") : std::string("walk"); });

}  // namespace
