/*
 * Checks which files may be served, how asset addresses become paths, and which bytes a range
 * request gets. The scope tests build a real folder tree with a private file beside the permitted
 * ones, then try to reach it by parent steps, encoded slashes and links. One of them races a
 * second thread against open. The address and range tests need no files and compare plain values.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "platform/shell/asset_scope.hpp"
#include "platform/shell/byte_range.hpp"

namespace platform::shell {
namespace {
namespace fs = std::filesystem;

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qv-scope-XXXXXX";
    root_ = fs::path(::mkdtemp(tmpl));
    fs::create_directories(root_ / "cache" / "book");
    fs::create_directories(root_ / "private");
    std::ofstream(root_ / "cache" / "book" / "p 1.png") << "x";
    std::ofstream(root_ / "private" / "secret.txt") << "s";
    std::ofstream(root_ / "share.vylx") << "v";
    std::ofstream(root_ / "share.vylx.bak") << "b";
    fs::create_symlink(root_ / "private" / "secret.txt", root_ / "cache" / "escape");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Scope, IsolatedFoldersServeOnlyTheirOwnFiles) {
  fs::create_directories(root_ / "html" / "book-1" / "css");
  fs::create_directories(root_ / "html" / "book-2");
  std::ofstream(root_ / "html" / "book-1" / "index.html") << "i";
  std::ofstream(root_ / "html" / "book-1" / "css" / "a b.css") << "c";
  std::ofstream(root_ / "html" / "book-2" / "other.html") << "o";
  fs::create_symlink(root_ / "private" / "secret.txt", root_ / "html" / "book-1" / "escape");
  AssetScope scope;
  scope.isolate(root_ / "html");
  const std::string host = isolated_host("book-1");
  // The host is an "f" followed by the folder name's bytes in hex: "book-1" is 62 6f 6f 6b 2d 31.
  EXPECT_EQ(host, "f626f6f6b2d31");
  EXPECT_EQ(isolated_folder_name(host), "book-1");
  struct Case {
    std::string host;
    std::string path;
    bool served;
  } cases[] = {
      {host, "/index.html", true},
      {host, "/css/a%20b.css", true},
      {host, "/../book-2/other.html", false},
      {host, "/%2e%2e/book-2/other.html", false},
      {host, "/css/..%2F..%2Fbook-2%2Fother.html", false},
      {host, "/" + std::string("%2F") + (root_ / "private" / "secret.txt").string().substr(1), false},
      {host, "/escape", false},  // a link that leads out
      {host, "/", false},
      {host, "index.html", false},
      {isolated_host(".."), "/private/secret.txt", false},
      {isolated_host("a/b"), "/x", false},
      {"localhost", "/index.html", false},
      {"fzz", "/index.html", false},
  };
  // Escapes are tried both plain and percent-encoded. The one starting with %2F decodes to an
  // absolute path, which would replace the base folder if simply joined to it. The host made from
  // ".." would turn the parent of the isolated folder into the base, and "fzz" is not valid hex.
  for (const auto& c : cases) {
    auto opened = scope.open_isolated(c.host, c.path);
    EXPECT_EQ(opened.has_value(), c.served) << c.host << c.path;
  }
  // Nothing is isolated until a parent is named.
  EXPECT_FALSE(AssetScope{}.open_isolated(host, "/index.html").has_value());
}

TEST_F(Scope, OnlyAllowedRootsAreServed) {
  AssetScope scope;
  // A root may be a folder, which covers what lies below it, or a single file, which covers only
  // itself: share.vylx must not admit share.vylx.bak. The relative root is ignored.
  scope.allow(root_ / "cache");
  scope.allow(root_ / "share.vylx");
  scope.allow("relative/ignored");
  struct Case {
    fs::path path;
    bool allowed;
  } cases[] = {
      {root_ / "cache" / "book" / "p 1.png", true},
      {root_ / "cache" / "book" / ".." / "book" / "p 1.png", true},
      {root_ / "cache" / ".." / "private" / "secret.txt", false},
      {root_ / "cache" / "escape", false},  // a link that leads out
      {root_ / "share.vylx", true},
      {root_ / "share.vylx.bak", false},
      {root_ / "cachex", false},
      {root_ / "private" / "secret.txt", false},
      {"relative/ignored/x", false},
  };
  // resolve and open must agree on every row, so a rule changed in one has to hold in the other.
  for (const auto& c : cases) {
    EXPECT_EQ(scope.resolve(c.path).has_value(), c.allowed) << c.path;
    EXPECT_EQ(scope.open(c.path).has_value(), c.allowed) << c.path;
  }
}

// A folder inside the root is swapped for a link to a private folder over and
// over while files are served: no open may return the private file.
TEST_F(Scope, SwappedLinkNeverServesAnOutsideFile) {
  std::ofstream(root_ / "cache" / "book" / "data.txt") << "inside";
  std::ofstream(root_ / "private" / "data.txt") << "outside";
  fs::create_directory_symlink(root_ / "private", root_ / "cache" / "alt");
  AssetScope scope;
  scope.allow(root_ / "cache");
  std::atomic<bool> stop{false};
  // The exchange is atomic, so the name "book" always exists and is at any moment either the real
  // folder or the link to the private one. A check made before opening can therefore be out of
  // date by the time the file is opened.
  std::thread swapper([&] {
    const std::string a = (root_ / "cache" / "book").string(), b = (root_ / "cache" / "alt").string();
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int outside = 0;
  for (int i = 0; i < 20000; ++i) {
    auto opened = scope.open(root_ / "cache" / "book" / "data.txt");
    // Refusing during a swap is a correct result; only the private file's content counts as a
    // failure.
    if (!opened) continue;
    char buf[16] = {};
    // Reading one byte less than the zeroed buffer holds keeps it NUL-terminated for the string
    // comparison.
    if (::read(opened->fd.get(), buf, sizeof buf - 1) > 0 && std::string(buf) == "outside") ++outside;
  }
  // The thread must be joined before the function ends, since destroying a joinable std::thread
  // terminates the program. An assertion that returns early from the loop above would skip this.
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0);
}

// The first slash belongs to the URL; the rest is decoded and must be an absolute path, so
// "//tmp/x" gives "/tmp/x" and "/relative" fails. Cut-off or non-hex escapes and an encoded NUL
// are refused.
TEST(AssetUrl, DecodesPercentEncodedAbsolutePaths) {
  EXPECT_EQ(asset_url_path_to_file("/%2Ftmp%2Fa%20b%2F%E4%B8%AD.png"), fs::path("/tmp/a b/\xe4\xb8\xad.png"));
  EXPECT_EQ(asset_url_path_to_file("//tmp/x"), fs::path("/tmp/x"));
  EXPECT_FALSE(asset_url_path_to_file("/tmp%2"));
  EXPECT_FALSE(asset_url_path_to_file("/tmp%zz"));
  EXPECT_FALSE(asset_url_path_to_file("/%2Ftmp%00x"));
  EXPECT_FALSE(asset_url_path_to_file("/relative"));
  EXPECT_FALSE(asset_url_path_to_file(""));
}

// The file has 1000 bytes and both ends are inclusive, so the last byte is 999. A suffix counts
// from the end: -100 starts at 1000 - 100 = 900, and -5000 is clamped to 0. Several ranges, other
// units and malformed headers fall back to the whole file, while a start at 1000 cannot be
// satisfied.
TEST(ByteRange, Plans) {
  struct Case {
    std::optional<std::string_view> header;
    RangeKind kind;
    std::uint64_t first, last;
  } cases[] = {
      {std::nullopt, RangeKind::Whole, 0, 999},        {"bytes=0-99", RangeKind::Partial, 0, 99},
      {"bytes=900-", RangeKind::Partial, 900, 999},    {"bytes=-100", RangeKind::Partial, 900, 999},
      {"bytes=-5000", RangeKind::Partial, 0, 999},     {"bytes=990-5000", RangeKind::Partial, 990, 999},
      {"bytes=1000-", RangeKind::Unsatisfiable, 0, 0}, {"bytes=-0", RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-10,20-30", RangeKind::Whole, 0, 999},  {"items=0-10", RangeKind::Whole, 0, 999},
      {"bytes=50-10", RangeKind::Whole, 0, 999},       {"bytes=x-", RangeKind::Whole, 0, 999},
      {"bytes=0-", RangeKind::Partial, 0, 255},  // capped open-ended range
  };
  for (const auto& c : cases) {
    // Only the "bytes=0-" row passes a cap, and 256 bytes from 0 end at 255. The others pass 0,
    // which means no cap, as "bytes=900-" running to 999 shows.
    auto plan = plan_range(c.header, 1000, c.header && *c.header == "bytes=0-" ? 256 : 0);
    EXPECT_EQ(plan.kind, c.kind) << (c.header ? *c.header : "none");
    if (c.kind != RangeKind::Unsatisfiable) {
      EXPECT_EQ(plan.range.first, c.first);
      EXPECT_EQ(plan.range.last, c.last);
    }
  }
}

}  // namespace
}  // namespace platform::shell
