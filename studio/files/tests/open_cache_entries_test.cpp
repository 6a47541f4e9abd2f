/*
 * Runs the open-cache commands for writing, reading, deleting, measuring, clearing and migrating
 * against a real folder tree made for each test. Results are flattened to strings, so one
 * comparison covers both a success value and the exact error text, and a result can come back from
 * a child process that has given up root. After a call the tests usually look at the disk as well,
 * because a refused or failed call must also leave the right files behind. Steps inside a test
 * build on each other: folders made by one call are often the setup for the next.
 */
#include "studio/files/open_cache_entries.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "test_support.hpp"

namespace studio::files {
namespace {

using namespace files_test;

// Success becomes the JSON text, so a command without a value gives "null" and a byte count gives
// "30". The "error: " prefix keeps a failure apart from these, and a plain string is what
// as_nobody can pass through its pipe.
std::string outcome(const JsonResult& r) { return r ? r->dump() : "error: " + r.error(); }

// Counts direct children only, hidden names included, so a leftover temporary file shows up
// whatever it is called. Throws if the folder does not exist.
std::size_t count_entries(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// Builds the string from the iterator range, so NUL and non-text bytes survive and can be compared
// exactly.
std::string bytes_of(const BytesResult& r) { return r ? std::string(r->begin(), r->end()) : "error: " + r.error(); }

class CacheEntries : public FilesTest {
 protected:
  // The base set-up has to run first: it creates dir_, from which root_ is derived.
  void SetUp() override {
    FilesTest::SetUp();
    root_ = dir_ / "cache";
    fs::create_directories(root_);
  }
  // flip-1 (files of 10 and 20 bytes), bytes-2 (empty), notes.txt.
  void build_sample(const fs::path& root) {
    // write_text creates missing parent folders, so the entry folders need no step of their own.
    // The entries hold 10 + 20 = 30 bytes, the figure that stats, clear and migrate must report;
    // the 5 bytes of notes.txt must not show up in it.
    write_text(root / "flip-1" / "p0001.png", std::string(10, 'a'));
    write_text(root / "flip-1" / "deep" / "p0002.png", std::string(20, 'b'));
    fs::create_directories(root / "bytes-2");
    write_text(root / "notes.txt", "notes");
  }
  fs::path root_;
};

TEST_F(CacheEntries, RelativePathsStayBelowTheRoot) {
  const std::string root = root_.string();
  struct Case {
    std::string rel;
    std::string expected;  // a path below the root, or the error
  };
  // Backslashes count as separators, and empty or "." parts vanish in the middle of a path but are
  // refused at its start. Errors quote the path with its own separators. The last case passes its
  // length, 10, because a plain literal would end at the NUL and test "flip-x/a" instead.
  const Case cases[] = {
      {"flip-x/p0001.png", "flip-x/p0001.png"},
      {"flip-x\\p0001.png", "flip-x/p0001.png"},
      {"flip-x//./p0001.png", "flip-x/p0001.png"},
      {" flip-x/sub/ \u3000", "flip-x/sub"},
      {"", "缓存相对路径为空。"},
      {" \u3000", "缓存相对路径为空。"},
      {"../x", "非法缓存路径：../x"},
      {"./x", "非法缓存路径：./x"},
      {".", "非法缓存路径：."},
      {"/x", "非法缓存路径：/x"},
      {"\\x", "非法缓存路径：\\x"},
      {"C:x", "非法缓存路径：C:x"},
      {"c:/x", "非法缓存路径：c:/x"},
      {"flip-x/../y", "非法缓存路径：flip-x/../y"},
      {"flip-x\\..\\..\\y", "非法缓存路径：flip-x\\..\\..\\y"},
      {std::string("flip-x/a\0b", 10), "非法缓存路径：" + std::string("flip-x/a\0b", 10)},
  };
  for (const auto& c : cases) {
    auto r = resolve_cache_relative_path(root, c.rel);
    // None of these paths exists on disk, so a success also shows that resolving needs no existing
    // entry.
    EXPECT_EQ(r ? fs::relative(*r, root_).string() : r.error(), c.expected) << c.rel;
  }
  // The root is trimmed; a relative root is refused with the text as received.
  EXPECT_EQ(resolve_cache_relative_path("  " + root + "\u3000", "flip-x/a").value_or(""), root_ / "flip-x" / "a");
  EXPECT_EQ(resolve_cache_relative_path(" rel/root", "flip-x/a").error(), "缓存路径必须是绝对路径： rel/root");
  // Write, read and delete must each apply the root check themselves. The unary plus turns each
  // lambda into a function pointer; without it the three would have different types and could not
  // share one list.
  for (auto call : {+[](std::string_view r) { return outcome(write_open_cache_chunk(r, "flip-x/a", "", false)); },
                    +[](std::string_view r) { return bytes_of(read_open_cache_file(r, "flip-x/a")); },
                    +[](std::string_view r) { return outcome(delete_open_cache_entry_dir(r, "flip-x")); }})
    EXPECT_EQ(call("rel/root"), "error: 缓存路径必须是绝对路径：rel/root");
}

TEST_F(CacheEntries, LinksOutOfTheRootAreRefused) {
  const fs::path outside = dir_ / "outside";
  write_text(outside / "secret", "secret");
  // Two ways out of the root are set up: flip-l is a linked folder in the middle of a path, while
  // flip-2/p.png is a link as the last part.
  fs::create_symlink(outside, root_ / "flip-l");
  fs::create_directories(root_ / "flip-2");
  fs::create_symlink(outside / "secret", root_ / "flip-2" / "p.png");
  fs::create_symlink(root_ / "flip-2", root_ / "flip-3");  // inside: fine
  const std::string root = root_.string();
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-l/secret", base64("x"), false)),
            "error: 非法缓存路径：flip-l/secret");
  EXPECT_EQ(bytes_of(read_open_cache_file(root, "flip-l/secret")), "error: 非法缓存路径：flip-l/secret");
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-2/p.png", base64("x"), false)),
            "error: 非法缓存路径：flip-2/p.png");
  EXPECT_EQ(read_text(outside / "secret"), "secret");
  // flip-3 leads to flip-2, so the file written through the link has to appear in flip-2.
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-3/q.png", base64("in"), false)), "null");
  EXPECT_EQ(read_text(root_ / "flip-2" / "q.png"), "in");
  // Deleting a linked entry removes the link, not what it points to.
  EXPECT_EQ(outcome(delete_open_cache_entry_dir(root, "flip-l")), "null");
  // symlink_status looks at the link itself. A plain exists() would follow it and would also
  // answer false for a link left dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "flip-l")));
  EXPECT_EQ(read_text(outside / "secret"), "secret");
}

TEST_F(CacheEntries, WriteInSlicesAndReadBack) {
  // The spaces around the root stay for the whole test, so each write and read here has to trim
  // them.
  const std::string root = " " + root_.string() + " ";
  // The first slice truncates, later slices append.
  write_text(root_ / "flip-9" / "p.bin", "old content that is longer");
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-9/p.bin", base64("abc"), false)), "null");
  // The two bytes 00 FF encode to "AP8=", and the white space around the chunk must be dropped
  // before decoding. The explicit length 2 keeps the leading NUL, at which the string would
  // otherwise end.
  EXPECT_EQ(
      outcome(write_open_cache_chunk(root, "flip-9\\p.bin", "\u3000" + base64(std::string("\0\xFF", 2)) + "\n", true)),
      "null");
  EXPECT_EQ(bytes_of(read_open_cache_file(root, "flip-9/p.bin")), std::string("abc\0\xFF", 5));
  // Appending to a missing file creates it (parents too); empty data makes an empty file.
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "bytes-1/a/b/source.pdf", base64("pdf"), true)), "null");
  EXPECT_EQ(bytes_of(read_open_cache_file(root, "bytes-1/a/b/source.pdf")), "pdf");
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "bytes-1/empty", "", false)), "null");
  EXPECT_EQ(bytes_of(read_open_cache_file(root, "bytes-1/empty")), "");
}

TEST_F(CacheEntries, WriteAndReadFailures) {
  const std::string root = root_.string();
  // Bad base64 is found after the parent folders were made.
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-b/sub/p.png", "not base64!", false)),
            "error: 缓存数据块编码无效：Invalid symbol 32, offset 3.");
  EXPECT_TRUE(fs::is_directory(root_ / "flip-b" / "sub"));
  // The chunk is decoded before the file is opened, so a bad one does not leave an empty file
  // behind.
  EXPECT_FALSE(fs::exists(root_ / "flip-b" / "sub" / "p.png"));
  write_text(root_ / "flip-f", "plain file");
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-f/p.png", "", false)),
            "error: 无法创建缓存子目录：Not a directory (os error 20)");
  // Relies on the first call of this test, which left flip-b/sub behind as a folder.
  EXPECT_EQ(outcome(write_open_cache_chunk(root, "flip-b/sub", "", false)),
            "error: 无法打开缓存文件：Is a directory (os error 21)");
  EXPECT_EQ(bytes_of(read_open_cache_file(root, "flip-b/missing")),
            "error: 读取缓存文件失败：No such file or directory (os error 2)");

  // Files the user may not write or read.
  write_text(root_ / "flip-p" / "locked", "locked");
  // Mode 0600 leaves reading to the owner, root. The folder flip-p belongs to root too, so nobody
  // can create neither a file nor a subfolder in it. as_nobody changes the user only when the
  // tests run as root.
  fs::permissions(root_ / "flip-p" / "locked", fs::perms(0600));
  EXPECT_EQ(as_nobody([&] { return outcome(write_open_cache_chunk(root, "flip-p/new", "", false)); }),
            "error: 无法打开缓存文件：Permission denied (os error 13)");
  EXPECT_EQ(as_nobody([&] { return outcome(write_open_cache_chunk(root, "flip-p/more/new", "", false)); }),
            "error: 无法创建缓存子目录：Permission denied (os error 13)");
  EXPECT_EQ(as_nobody([&] { return bytes_of(read_open_cache_file(root, "flip-p/locked")); }),
            "error: 读取缓存文件失败：Permission denied (os error 13)");
}

// The disk fills during a write (a file-size limit stands in for it): the
// old entry stays whole and the failure is reported.
TEST_F(CacheEntries, FailedWritesLeaveTheFileAsItWas) {
  const std::string root = root_.string();
  // Overwriting and appending are both tried, since each must keep the old bytes when the new ones
  // do not fit.
  for (const bool append : {false, true}) {
    write_text(root_ / "flip-d" / "p.bin", "old content");
    struct rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, error 27,
    // which the command can then report.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // 64 lies between the 11 bytes of the old content and the 1000 new ones, so writing can start
    // and then fails part way. Only the soft limit is lowered, because raising it again up to the
    // hard limit needs no privilege.
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and compared only after the limit and the handler are restored. The limit
    // holds for the whole process, so test output redirected to a file could run into it as well.
    const std::string result =
        outcome(write_open_cache_chunk(root, "flip-d/p.bin", base64(std::string(1000, 'n')), append));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, "error: 写入缓存失败：File too large (os error 27)") << append;
    EXPECT_EQ(read_text(root_ / "flip-d" / "p.bin"), "old content") << append;
    EXPECT_EQ(count_entries(root_ / "flip-d"), 1u) << append << ": no temporary sibling is left";
  }
}

// A folder of the path is swapped for a link to the outside over and over
// while entries are written and read: nothing lands or is read outside.
TEST_F(CacheEntries, SwappedLinkCannotRedirectWritesOrReads) {
  const fs::path outside = dir_ / "outside";
  write_text(outside / "p.bin", "outside");
  // The two files named p.bin differ in content, so what a read returns tells which folder it went
  // through.
  write_text(root_ / "flip-r" / "p.bin", "inside");
  fs::create_directory_symlink(outside, root_ / "alt");
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // RENAME_EXCHANGE swaps both names in one step, so flip-r exists at each moment, either as the
    // real folder or as the link. A plain rename cannot put a folder in the place of a link.
    const std::string a = (root_ / "flip-r").string(), b = (root_ / "alt").string();
    while (!stop.load()) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  const std::string root = root_.string();
  int read_outside = 0;
  // Even rounds append and odd rounds truncate. The write result is ignored because a refusal is a
  // correct answer while the link is in place.
  for (int i = 0; i < 2000; ++i) {
    (void)write_open_cache_chunk(root, "flip-r/new.bin", base64("x"), i % 2 == 0);
    // "inside" and an error are both acceptable here; only the content of the outer file counts as
    // a failure.
    if (bytes_of(read_open_cache_file(root, "flip-r/p.bin")) == "outside") ++read_outside;
  }
  // The thread uses locals of this test by reference and must be joined before they go. No ASSERT
  // may come between its start and the join, since returning with a joinable thread terminates the
  // program.
  stop = true;
  swapper.join();
  EXPECT_FALSE(fs::exists(outside / "new.bin"));
  EXPECT_EQ(read_outside, 0);
}

TEST_F(CacheEntries, DeleteEntryFolder) {
  build_sample(root_);
  const std::string root = root_.string();
  // Names that are blank, missing or not named like an entry are ignored without an error.
  // "Flip-1" shows that letter case counts: flip-1 must still be there afterwards.
  for (std::string name : {"other", "   ", "notes.txt", "flip-missing", "Flip-1"})
    EXPECT_EQ(outcome(delete_open_cache_entry_dir(root, name)), "null") << name;
  EXPECT_TRUE(fs::exists(root_ / "flip-1") && fs::exists(root_ / "notes.txt"));
  // This name starts like an entry, so it is not ignored like "other"; its ".." part makes it an
  // error.
  EXPECT_EQ(outcome(delete_open_cache_entry_dir(root, "flip-1/../notes.txt")),
            "error: 非法缓存路径：flip-1/../notes.txt");
  EXPECT_EQ(outcome(delete_open_cache_entry_dir(root, " flip-1\u3000")), "null");
  EXPECT_FALSE(fs::exists(root_ / "flip-1"));
  EXPECT_TRUE(fs::exists(root_ / "bytes-2"));

  // A folder the user may not empty.
  write_text(root_ / "bytes-3" / "sub" / "x", "x");
  // Nobody owns open-root, but bytes-3 and its contents still belong to root after the rename. The
  // refusal therefore comes from emptying the entry, not from the folder that holds it.
  const fs::path open_root = nobody_dir("open-root");
  fs::rename(root_ / "bytes-3", open_root / "bytes-3");
  EXPECT_EQ(as_nobody([&] { return outcome(delete_open_cache_entry_dir(open_root.string(), "bytes-3")); }),
            "error: 无法删除缓存条目：Permission denied (os error 13)");
}

TEST_F(CacheEntries, StatsCountEntriesAndTheirBytes) {
  // A root that does not exist yet is an empty cache, not an error.
  EXPECT_EQ(outcome(open_cache_stats((dir_ / "missing").string())), R"({"entries":0,"bytes":0})");
  build_sample(root_);
  EXPECT_EQ(outcome(open_cache_stats(" " + root_.string())), R"({"entries":2,"bytes":30})");
  // A plain file named like an entry counts, with no bytes; links never lead
  // a walk out of the entry it measures (back up the tree, into another
  // entry, or out of the root).
  write_text(root_ / "bytes-file", "12345");
  fs::create_symlink(root_, root_ / "flip-1" / "loop");
  fs::create_symlink(root_ / "flip-1", root_ / "bytes-2" / "again");
  write_text(dir_ / "outside" / "big", std::string(1000, 'x'));
  fs::create_symlink(dir_ / "outside", root_ / "flip-out");
  fs::create_symlink(dir_ / "outside" / "big", root_ / "bytes-2" / "big");
  // The four entries are flip-1, bytes-2, bytes-file and the link flip-out. The bytes stay at 10 +
  // 20: neither the 5 of bytes-file nor the 1000 of the linked file are added.
  EXPECT_EQ(outcome(open_cache_stats(root_.string())), R"({"entries":4,"bytes":30})");
}

TEST_F(CacheEntries, ClearRemovesEntriesOnly) {
  EXPECT_EQ(outcome(clear_open_cache((dir_ / "missing").string())), "0");
  build_sample(root_);
  write_text(root_ / "flip-plain", "");
  write_text(dir_ / "outside" / "keep", "keep");
  fs::create_symlink(dir_ / "outside", root_ / "bytes-link");
  // The answer is the number of bytes freed, here 10 + 20, not the number of entries removed. The
  // link bytes-link goes as well, while its target must stay.
  EXPECT_EQ(outcome(clear_open_cache("\u3000" + root_.string())), "30");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(root_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(read_text(dir_ / "outside" / "keep"), "keep");

  // An entry the user may not remove ends the clear with its name.
  const fs::path open_root = nobody_dir("open-root");
  write_text(open_root / "flip-7" / "p", "p");
  EXPECT_EQ(as_nobody([&] { return outcome(clear_open_cache(open_root.string())); }),
            "error: 无法删除缓存条目 flip-7：Permission denied (os error 13)");
  // A root that exists but cannot be listed is an error, unlike the missing root above, which
  // answers 0.
  fs::create_directories(dir_ / "private");
  fs::permissions(dir_ / "private", fs::perms(0700));
  EXPECT_EQ(as_nobody([&] { return outcome(clear_open_cache((dir_ / "private").string())); }),
            "error: 无法读取缓存目录：Permission denied (os error 13)");
}

TEST_F(CacheEntries, MigrateByRename) {
  build_sample(root_);
  write_text(root_ / "flip-plain", "plain");
  // Source and target share the scratch folder and so one file system, where a rename is enough.
  const fs::path to = dir_ / "new" / "place";
  write_text(to / "flip-1" / "stale", "stale");  // replaced by the moved entry
  // A plain file named like an entry moves too; like every file given as a
  // folder it measures 0 bytes.
  EXPECT_EQ(outcome(migrate_open_cache(" " + root_.string(), to.string() + "\u3000")), "30");
  EXPECT_EQ(read_text(to / "flip-1" / "p0001.png"), std::string(10, 'a'));
  EXPECT_EQ(read_text(to / "flip-1" / "deep" / "p0002.png"), std::string(20, 'b'));
  // The old target entry is replaced as a whole. Merging the two folders would have left "stale"
  // in place.
  EXPECT_FALSE(fs::exists(to / "flip-1" / "stale"));
  EXPECT_TRUE(fs::is_directory(to / "bytes-2"));
  EXPECT_EQ(read_text(to / "flip-plain"), "plain");
  EXPECT_FALSE(fs::exists(to / "notes.txt"));
  EXPECT_TRUE(fs::exists(root_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(root_ / "flip-1"));
}

TEST_F(CacheEntries, MigrateDoesNothingForTheSameOrAMissingSource) {
  build_sample(root_);
  fs::create_symlink(root_, dir_ / "alias");
  // Four spellings of the source folder: itself, through a link, with "/./" at the end, and
  // through "x/..". Nothing creates x, so the file system cannot walk the last one as written and
  // the path has to be normalised first.
  for (const fs::path& to : {root_, dir_ / "alias", dir_ / "cache" / "." / "", dir_ / "x" / ".." / "cache"})
    EXPECT_EQ(outcome(migrate_open_cache(root_.string(), to.string())), "0") << to;
  // Treating the source as an existing target would have deleted this entry before moving it.
  EXPECT_TRUE(fs::exists(root_ / "flip-1" / "p0001.png"));
  EXPECT_EQ(outcome(migrate_open_cache((dir_ / "missing").string(), (dir_ / "target").string())), "0");
  EXPECT_FALSE(fs::exists(dir_ / "target"));
}

TEST_F(CacheEntries, SameFolderFollowsTheFileSystemNotTheLetters) {
  build_sample(root_);
  fs::create_symlink(root_, dir_ / "alias");
  fs::create_directories(dir_ / "Cache");
  for (const fs::path& other : {root_, dir_ / "alias", dir_ / "cache" / "." / "", dir_ / "x" / ".." / "cache"})
    EXPECT_EQ(outcome(open_cache_same_folder(" " + root_.string(), other.string() + "\u3000")), "true") << other;
  // Folders whose names differ only in case are two folders here.
  EXPECT_EQ(outcome(open_cache_same_folder(root_.string(), (dir_ / "Cache").string())), "false");
  // Neither folder exists, so there is nothing on disk to compare and the normalised paths decide,
  // again with letter case counting.
  EXPECT_EQ(outcome(open_cache_same_folder((dir_ / "new").string(), (dir_ / "x" / ".." / "new").string())), "true");
  EXPECT_EQ(outcome(open_cache_same_folder((dir_ / "new").string(), (dir_ / "New").string())), "false");
  // Relative paths do not count as the same folder, even when their text is equal.
  EXPECT_EQ(outcome(open_cache_same_folder("relative", "relative")), "false");
}

TEST_F(CacheEntries, MigrateRefusesASourceAndTargetInsideEachOther) {
  build_sample(root_);
  const std::string refused = "error: 新缓存位置不能位于旧缓存目录之内，也不能包含旧缓存目录。";
  EXPECT_EQ(outcome(migrate_open_cache(root_.string(), (root_ / "flip-1" / "inner").string())), refused);
  EXPECT_EQ(outcome(migrate_open_cache(root_.string(), (root_ / "sub").string())), refused);
  EXPECT_EQ(outcome(migrate_open_cache(root_.string(), dir_.string())), refused);
  // A source that is itself named like an entry, moved to its parent, would
  // otherwise delete itself as "the existing target".
  fs::create_directories(dir_ / "flip-9" / "flip-9");
  // Moving the entry flip-9/flip-9 into dir_ would give it the path dir_/flip-9, which is the
  // source folder itself.
  EXPECT_EQ(outcome(migrate_open_cache((dir_ / "flip-9").string(), dir_.string())), refused);
  EXPECT_TRUE(fs::exists(root_ / "flip-1" / "deep" / "p0002.png"));
  // The refusal has to come before the target folder is created.
  EXPECT_FALSE(fs::exists(root_ / "sub"));
  EXPECT_TRUE(fs::exists(dir_ / "flip-9" / "flip-9"));
}

TEST_F(CacheEntries, MigrateByCopyAcrossFileSystems) {
  struct stat a{}, b{};
  // A rename across devices fails, which is what forces the copy this test is about. On a single
  // device the entries would just be renamed.
  if (::stat("/dev/shm", &b) != 0 || ::stat(dir_.c_str(), &a) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  char tmpl[] = "/dev/shm/qv-files-test-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path to = fs::path(tmpl) / "cache";
  build_sample(root_);
  write_text(root_ / "bytes-plain", "plain");
  // A copy that followed this link would descend into flip-1 again and again.
  fs::create_symlink(root_ / "flip-1", root_ / "flip-1" / "deep" / "cycle");
  write_text(dir_ / "outside" / "secret", "secret");
  fs::create_symlink(dir_ / "outside" / "secret", root_ / "flip-1" / "leak");
  auto r = migrate_open_cache(root_.string(), to.string());
  // Still 10 + 20: the two links and the plain file bytes-plain add nothing.
  EXPECT_EQ(outcome(r), "30");
  EXPECT_EQ(read_text(to / "flip-1" / "p0001.png"), std::string(10, 'a'));
  EXPECT_EQ(read_text(to / "flip-1" / "deep" / "p0002.png"), std::string(20, 'b'));
  EXPECT_EQ(read_text(to / "bytes-plain"), "plain");
  EXPECT_TRUE(fs::is_directory(to / "bytes-2"));
  EXPECT_FALSE(fs::exists(to / "flip-1" / "leak"));  // never copied from outside the root
  EXPECT_FALSE(fs::exists(root_ / "flip-1"));
  EXPECT_TRUE(fs::exists(root_ / "notes.txt"));
  EXPECT_EQ(read_text(dir_ / "outside" / "secret"), "secret");
  // This folder lies outside dir_, so TearDown does not remove it.
  fs::remove_all(tmpl);
}

TEST_F(CacheEntries, MigrateFailuresForAnUnprivilegedUser) {
  const fs::path from = nobody_dir("from");
  const fs::path to = nobody_dir("to");
  write_text(from / "flip-1" / "p", "new");
  if (::geteuid() == 0) {
    // With the source entry handed to nobody, only the root-owned entry in the target can stop the
    // move.
    ASSERT_EQ(::chown((from / "flip-1").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((from / "flip-1" / "p").c_str(), kNobody, kNobody), 0);
  }
  write_text(to / "flip-1" / "old", "old");  // owned by root: cannot be replaced
  EXPECT_EQ(as_nobody([&] { return outcome(migrate_open_cache(from.string(), to.string())); }),
            "error: 目标位置已有同名缓存，无法覆盖：Permission denied (os error 13)");
  // "locked" does not exist, and its parent dir_ belongs to root, so creating it fails before any
  // entry is touched.
  EXPECT_EQ(as_nobody([&] { return outcome(migrate_open_cache(from.string(), (dir_ / "locked").string())); }),
            "error: 无法创建目标目录：Permission denied (os error 13)");
  EXPECT_EQ(read_text(from / "flip-1" / "p"), "new");
}

}  // namespace
}  // namespace studio::files
