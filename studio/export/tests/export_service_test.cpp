/*
 * Drives the export service through a session's life: start, single and batched writes, then
 * cancel, commit to a folder or finish as a program. Each fixture test gets its own scratch folder
 * with staging below it, and checks both the returned text and what is left on disk. A recurring
 * question is whether a failure keeps the session open or ends it, which is tested by using the
 * same id again. The last two tests call free functions and need no session.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "studio/export/export_service.hpp"
#include "studio/export/write_frames.hpp"

#include <platform/paths.hpp>
#include "test_support.hpp"

namespace {

using namespace export_test;
using studio::exporting::ExportConfig;
using studio::exporting::ExportService;

constexpr const char* kGone = "导出会话已失效，请重新发起导出。";

class ExportServiceTest : public ::testing::Test {
 protected:
  ExportServiceTest() : service_(make_config()) {}

  ExportConfig make_config() {
    ExportConfig config;
    config.staging_root = scratch_.path() / "staging";
    config.toolchain.working_dir = scratch_.path() / "cwd";  // no toolchain here
    return config;
  }

  std::string start(const std::string& title = "Book") {
    auto id = service_.start(title);
    EXPECT_TRUE(id.has_value()) << id.error();
    // On a failed start the expectation above is recorded and an empty id is returned, so the
    // value is not read from an error.
    return id.value_or(nlohmann::ordered_json("")).get<std::string>();
  }
  fs::path staging() const { return scratch_.path() / "staging"; }
  fs::path project(const std::string& id) const { return staging() / id / "web"; }

  // scratch_ must be declared before service_: members are built in this order, and make_config
  // reads scratch_.path() while service_ is being built.
  ScratchDir scratch_;
  ExportService service_;
};

TEST_F(ExportServiceTest, StartBuildsIdFromCleanTitleAndTime) {
  // Taken before the start, so the time in the id can be equal or later but not earlier.
  const auto before = studio::exporting::unix_millis_now();
  const std::string id = start("My Book");
  // rfind with position 0 is a prefix test. "My_Book-" is 8 characters, so substr(8) below begins
  // at the time, and the ASSERT keeps that cut from running on another id.
  ASSERT_EQ(id.rfind("My_Book-", 0), 0u);
  EXPECT_GE(std::stoll(id.substr(8)), before);
  EXPECT_TRUE(fs::is_directory(project(id)));
  // A title with nothing usable in it falls back to the same name that sanitize_output_name gives
  // for an empty text.
  EXPECT_EQ(start("").rfind("qvbook-", 0), 0u);

  // Two starts of one title in one millisecond still get their own folders.
  std::set<std::string> ids{start("Same"), start("Same"), start("Same")};
  EXPECT_EQ(ids.size(), 3u);
}

TEST_F(ExportServiceTest, SeventhSessionIsRefusedWithoutLeavingAFolder) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(start());
  auto seventh = service_.start("Book");
  ASSERT_FALSE(seventh.has_value());
  EXPECT_EQ(seventh.error(), "同时进行的导出任务过多，请先完成或取消其他导出。");
  // Still six entries: the refused start has left no folder behind.
  EXPECT_EQ(count_entries(staging()), 6u);

  // Cancelling deletes the folder and frees the slot, which is why the start at the end succeeds.
  // The second cancel of the same id must fail, as the session is already gone.
  ASSERT_TRUE(service_.cancel(ids[0]).has_value());
  EXPECT_FALSE(fs::exists(staging() / ids[0]));
  auto again = service_.cancel(ids[0]);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), kGone);
  EXPECT_TRUE(service_.start("Book").has_value());
}

TEST_F(ExportServiceTest, StartSweepsOnlyOldEntries) {
  fs::create_directories(staging() / "old" / "web");
  fs::create_directories(staging() / "fresh" / "web");
  write_file(staging() / "old-file", "x");
  const auto now = fs::file_time_type::clock::now();
  // The times are set after the folders are filled, since creating "web" inside would make "old"
  // look new again. The ages of 7 hours, 6 hours 1 minute and 5 hours lie on both sides of a
  // six-hour limit, and "old-file" shows that plain files are swept too.
  fs::last_write_time(staging() / "old", now - std::chrono::hours(7));
  fs::last_write_time(staging() / "old-file", now - std::chrono::hours(6) - std::chrono::minutes(1));
  fs::last_write_time(staging() / "fresh", now - std::chrono::hours(5));
  // The sweep has no call of its own here; starting a session triggers it.
  start();
  EXPECT_FALSE(fs::exists(staging() / "old"));
  EXPECT_FALSE(fs::exists(staging() / "old-file"));
  EXPECT_TRUE(fs::exists(staging() / "fresh"));
}

TEST_F(ExportServiceTest, WriteRefusesUnsafePaths) {
  const std::string id = start();
  for (const std::string& bad : std::vector<std::string>{"assets/../x", "C:x", "a\\b", "/x", "   ", "", "..",
                                                         "a/../../b", std::string("a\0b", 3)}) {
    // The content is valid base64, so the path alone causes each refusal. The length given for
    // "a\0b" keeps its zero byte, and the error must repeat the path in full, that byte included.
    auto r = service_.write(id, bad, base64("data"));
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "导出文件路径非法：" + bad);
  }
  // Refusal happens before any parent folder is made, so not even "assets" or "a" may appear.
  EXPECT_EQ(count_entries(project(id)), 0u);
}

TEST_F(ExportServiceTest, WriteStoresAndReplacesFiles) {
  const std::string id = start();
  // A leading "./" is dropped from the path, and white space around the base64 text is accepted.
  ASSERT_TRUE(service_.write(id, "./assets/a.png", "  " + base64("first") + "\n").has_value());
  EXPECT_EQ(read_file(project(id) / "assets" / "a.png"), "first");
  // The doubled slash names the same file as before. Going from five bytes to one also shows that
  // the old content is replaced as a whole, with no tail left from "first".
  ASSERT_TRUE(service_.write(id, "assets//a.png", base64("2")).has_value());
  EXPECT_EQ(read_file(project(id) / "assets" / "a.png"), "2");
  // Empty base64 text is valid and makes a file of zero bytes, which then serves as the obstacle
  // for "empty.txt/inner".
  ASSERT_TRUE(service_.write(id, "empty.txt", "").has_value());
  EXPECT_EQ(fs::file_size(project(id) / "empty.txt"), 0u);

  auto bad = service_.write(id, "x.bin", "a$==");
  ASSERT_FALSE(bad.has_value());
  // Only the start of the text is compared, so the decoder's own wording after it may change.
  EXPECT_EQ(bad.error().rfind("文件 x.bin 解码失败：", 0), 0u) << bad.error();

  // A file where a folder is needed.
  auto blocked = service_.write(id, "empty.txt/inner", base64("x"));
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error().rfind("创建目录失败：", 0), 0u) << blocked.error();
  // Here the parent exists and the target itself is a folder, so the failure comes from the write
  // step and carries the other message.
  auto dir = service_.write(id, "assets", base64("x"));
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().rfind("写入 assets 失败：", 0), 0u) << dir.error();

  // The id is checked even when path and content would both be accepted.
  auto gone = service_.write("nope-1", "a", "");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), kGone);
}

// One row of the batch test: the parallel lists handed to write_batch and the outcome expected
// from them.
struct BatchCase {
  const char* name;
  std::vector<std::string> paths;
  std::vector<std::string> contents;         // base64 texts as the page sends them
  std::string error;                         // empty: accepted; ends with "…": a prefix
  // An empty map is checked as an empty project folder, so a row that does store files must list
  // at least one of them.
  std::map<std::string, std::string> files;  // what the staging holds afterwards
};

TEST_F(ExportServiceTest, WriteBatchChecksTheWholeBatchFirst) {
  // These lists sit exactly at the file limit, and the copies with one more entry go just past it.
  // The most_files row reads back p/1023, so kMaxBatchFiles must be at least 1024 for it to pass.
  const std::vector<std::string> many(studio::exporting::kMaxBatchFiles, base64("x"));
  std::vector<std::string> many_paths;
  for (std::size_t i = 0; i < many.size(); ++i) many_paths.push_back("p/" + std::to_string(i));
  std::vector<std::string> too_many_paths = many_paths;
  too_many_paths.push_back("p/last");
  std::vector<std::string> too_many = many;
  too_many.push_back(base64("x"));
  const std::string too_large = studio::exporting::kBatchTooLargeMessage;
  const std::string mismatch = studio::exporting::kBatchMismatchMessage;

  const std::vector<BatchCase> cases{
      {"good",
       {"index.html", "./assets/a.png", "assets/b/c.txt", "empty.txt"},
       {base64("<p>"), " " + base64("png") + "\n", base64("deep"), ""},
       "",
       {{"index.html", "<p>"}, {"assets/a.png", "png"}, {"assets/b/c.txt", "deep"}, {"empty.txt", ""}}},
      {"later_write_of_a_path_wins", {"a.txt", "a.txt"}, {base64("1"), base64("2")}, "", {{"a.txt", "2"}}},
      {"empty", {}, {}, "", {}},
      {"bad_path_in_the_middle",
       {"a.txt", "assets/../x", "b.txt"},
       {base64("a"), base64("x"), base64("b")},
       "导出文件路径非法：assets/../x",
       {}},
      {"absolute_path_last", {"a.txt", "/etc/x"}, {base64("a"), base64("x")}, "导出文件路径非法：/etc/x", {}},
      {"bad_content_last", {"a.txt", "b.bin"}, {base64("a"), "a$=="}, "文件 b.bin 解码失败：…", {}},
      {"counts_differ", {"a.txt", "b.txt"}, {base64("a")}, mismatch, {}},
      {"most_files", many_paths, many, "", {{"p/0", "x"}, {"p/1023", "x"}}},
      {"one_file_too_many", too_many_paths, too_many, too_large, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own session and cancels it at the end. Without that the nine rows would
    // run into the limit of six open sessions.
    const std::string id = start(c.name);
    auto r = service_.write_batch(id, c.paths, c.contents);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_TRUE(r->is_null());
    } else if (c.error.ends_with("…")) {
      ASSERT_FALSE(r.has_value());
      // The closing "…" is three bytes in UTF-8, so its size is measured instead of cutting one
      // character.
      EXPECT_TRUE(r.error().starts_with(c.error.substr(0, c.error.size() - std::string("…").size()))) << r.error();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), c.error);
    }
    for (const auto& [path, content] : c.files) EXPECT_EQ(read_file(project(id) / path), content) << path;
    if (c.files.empty()) {
      // For refused rows this proves that the good entries before the bad one were not written
      // either, wherever the bad one stands in the list.
      EXPECT_EQ(count_entries(project(id)), 0u);
    }
    // The session stays open either way: the page decides whether to go on.
    EXPECT_TRUE(service_.write(id, "after.txt", base64("ok")).has_value());
    EXPECT_TRUE(service_.cancel(id).has_value());
  }
  // An empty batch is accepted for an open session, so this error can only come from the unknown
  // id.
  EXPECT_EQ(service_.write_batch("nope-1", {}, {}).error(), kGone);

  // A small file and one that decodes one quad past the byte limit (refused by
  // its length, before anything is decoded).
  const std::string id = start("large");
  // Every four base64 characters give three bytes, and the division rounds down before one group
  // is added. With a limit of 10 that would be 4 groups, or 16 characters for 12 bytes.
  const std::vector<std::string> large{base64("a"), std::string((studio::exporting::kMaxBatchBytes / 3 + 1) * 4, 'A')};
  EXPECT_EQ(service_.write_batch(id, {"a.txt", "big.bin"}, large).error(), too_large);
  // "a.txt" is small and comes first, yet it must not be on disk: the size check covers the whole
  // batch before writing begins.
  EXPECT_EQ(count_entries(project(id)), 0u);
}

TEST_F(ExportServiceTest, WriteFramesKeepsTheBatchChecks) {
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::string id = start("frames");
  const auto frames = [&](const std::string& session, const Files& files) {
    // body is a local of the lambda, so it stays alive while the service works on views into it.
    const auto body = studio::exporting::encode_write_frames(session, files);
    return service_.write_frames(body);
  };
  // Frames carry raw bytes without base64. The explicit length 4 keeps the leading zero byte,
  // which a plain literal would treat as the end of the text.
  auto good = frames(id, {{"index.html", "<p>"}, {"./assets/a.png", std::string("\0png", 4)}, {"empty.txt", ""}});
  ASSERT_TRUE(good.has_value()) << good.error();
  EXPECT_TRUE(good->is_null());
  EXPECT_EQ(read_file(project(id) / "assets/a.png"), std::string("\0png", 4));
  EXPECT_EQ(read_file(project(id) / "empty.txt"), "");

  // Any refused path refuses the whole batch before a file is written.
  const std::string other = start("frames-bad");
  // One session serves all the refused batches, so the two counts of zero further down cover them
  // together.
  EXPECT_EQ(frames(other, {{"a.txt", "a"}, {"assets/../x", "x"}}).error(), "导出文件路径非法：assets/../x");
  EXPECT_EQ(frames(other, {{"a.txt", "a"}, {"/etc/x", "x"}}).error(), "导出文件路径非法：/etc/x");
  EXPECT_EQ(count_entries(project(other)), 0u);
  EXPECT_EQ(frames("nope-1", {{"a.txt", "a"}}).error(), kGone);
  // Behind the four letters there is one byte, too few for the session's four-byte length, so the
  // parser stops with the malformed text.
  const std::vector<std::uint8_t> cut{'Q', 'V', 'W', '1', 9};
  EXPECT_EQ(service_.write_frames(cut).error(), studio::exporting::kWriteFramesMalformedMessage);
  // The same path is repeated because only the count matters: it is refused before the paths are
  // read.
  Files many(studio::exporting::kMaxBatchFiles + 1, {"p/x", "x"});
  EXPECT_EQ(frames(other, many).error(), studio::exporting::kBatchTooLargeMessage);
  EXPECT_EQ(count_entries(project(other)), 0u);
}

TEST_F(ExportServiceTest, WriteBatchStopsAtAFailedWriteLikeSingleWrites) {
  // A file where a later entry needs a folder: the same failure and text as two
  // single writes; what is staged so far goes with the page's cancel.
  const std::string id = start();
  // Each path is acceptable by itself, so the checks made up front pass and the clash shows only
  // while writing.
  auto r = service_.write_batch(id, {"x", "x/y"}, {base64("file"), base64("inner")});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("创建目录失败：")) << r.error();
  // The first file stays in place: a failed write does not undo the earlier ones.
  EXPECT_EQ(read_file(project(id) / "x"), "file");
}

TEST_F(ExportServiceTest, CommitPicksFreeNamesAndKeepsSessionOnBadTarget) {
  const fs::path target = scratch_.path() / "out";
  fs::create_directories(target);
  const std::string a = start();
  ASSERT_TRUE(service_.write(a, "index.html", base64("<p>a")).has_value());
  ASSERT_TRUE(service_.write(a, "assets/x/y.txt", base64("deep")).has_value());

  // The bad target must leave the session as it was, since the next call commits the same id and
  // expects its files.
  auto bad = service_.commit_directory(a, (scratch_.path() / "missing").string(), "My Book");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "保存位置不可用：" + (scratch_.path() / "missing").string() + " 不是已存在的目录。");

  auto first = service_.commit_directory(a, target.string(), "My Book");
  ASSERT_TRUE(first.has_value()) << first.error();
  // The folder name comes from the title after cleaning, with the space turned into an underscore,
  // and the answer is the full path that was used.
  EXPECT_EQ(first->get<std::string>(), (target / "My_Book").string());
  EXPECT_EQ(read_file(target / "My_Book" / "assets" / "x" / "y.txt"), "deep");
  // A successful commit ends the session: its staging folder is gone and the id is no longer
  // known.
  EXPECT_FALSE(fs::exists(staging() / a));
  EXPECT_EQ(service_.cancel(a).error(), kGone);

  const std::string b = start();
  ASSERT_TRUE(service_.write(b, "index.html", base64("<p>b")).has_value());
  // The first commit already holds My_Book and this file takes My_Book-2, so the second commit has
  // to arrive at My_Book-3.
  write_file(target / "My_Book-2", "a file takes the name too");
  auto second = service_.commit_directory(b, target.string(), "My Book");
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->get<std::string>(), (target / "My_Book-3").string());
  EXPECT_EQ(read_file(target / "My_Book-3" / "index.html"), "<p>b");
}

TEST_F(ExportServiceTest, FinishChecksExtensionThenProject) {
  const std::string id = start();
  // These are refused on every platform: nothing before the suffix, an empty path, a last part of
  // "..", no file name, and a name made only of a leading dot and text.
  std::vector<std::string> bad_paths = {"/out/.exe", "", "/out/Book.exe/..", "/out/", "/out/.hidden"};
  // Where programs carry ".exe", a save path must end in it; where they carry no suffix (ELF
  // programs, as here) any proper file name names one, and ".exe" is still taken.
  const std::vector<std::string> suffix_rule = {"/out/Book.exe.txt", "/out/Book", "/out/Book.ex"};
  if (!platform::executable_suffix().empty()) bad_paths.insert(bad_paths.end(), suffix_rule.begin(), suffix_rule.end());
  // The same id is used for each bad path, so a refusal here must not end the session.
  for (const std::string& bad : bad_paths) {
    auto r = service_.finish(id, bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), "保存位置必须是一个 .exe 文件。") << bad;
  }
  if (platform::executable_suffix().empty()) {
    // Accepted: the next check (the toolchain; the session's project is complete enough) answers.
    ASSERT_TRUE(service_.write(id, "index.html", base64("<html>")).has_value());
    // Inner dots, spaces around the path and an upper-case suffix are all allowed. finish still
    // fails because no toolchain is set up, so the test only asks that the failure is not the one
    // about the extension.
    for (const std::string good : {"/out/Book", "/out/Vol. 2", "  /out/Book.EXE  "}) {
      auto r = service_.finish(id, good);
      ASSERT_FALSE(r.has_value()) << good;
      EXPECT_NE(r.error(), "保存位置必须是一个 .exe 文件。") << good;
    }
  }
  // The session is still usable; an empty index.html ends it.
  ASSERT_TRUE(service_.write(id, "index.html", "").has_value());
  auto empty = service_.finish(id, "  /out/Book.EXE  ");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "导出工程不完整（缺少可用的 index.html），已取消。");
  // Unlike a bad save path, an incomplete project ends the session and removes its folder.
  EXPECT_FALSE(fs::exists(staging() / id));
  EXPECT_EQ(service_.cancel(id).error(), kGone);

  const std::string three_d = start();
  ASSERT_TRUE(service_.write(three_d, "index.html", base64("<html>")).has_value());
  // The image under assets/page-images is what sets this project apart from the plain one below,
  // which passes the project check without a config file.
  ASSERT_TRUE(service_.write(three_d, "assets/page-images/1.webp", base64("img")).has_value());
  auto no_config = service_.finish(three_d, "/out/Book.exe");
  ASSERT_FALSE(no_config.has_value());
  EXPECT_EQ(no_config.error(), "导出工程不完整（3D 工程缺少 assets/book-config.js），已取消。");
  EXPECT_FALSE(fs::exists(staging() / three_d));

  // Without a toolchain the session stays for another try.
  const std::string plain = start();
  ASSERT_TRUE(service_.write(plain, "index.html", base64("<html>")).has_value());
  auto no_tools = service_.finish(plain, "/out/Book.exe");
  ASSERT_FALSE(no_tools.has_value());
  // The names appear without a suffix, so the expected text fits platforms whose programs carry
  // none.
  EXPECT_EQ(no_tools.error(), "未找到 ZEFT 打包器：需要 resources/zeft/zeft-packer 与 resources/zeft/zeft-runner。");
  // The project was complete and only the tools were absent, so its files must still be there.
  EXPECT_TRUE(fs::exists(project(plain) / "index.html"));
}

// The disk fills while packing: the previous book program must survive.
TEST_F(ExportServiceTest, FailedPackKeepsThePreviousBookProgram) {
  // The fixture's working folder is "cwd", so this is one of the places find_toolchain looks in.
  const fs::path tools = scratch_.path() / "cwd" / "resources" / "zeft";
  // The script ignores its arguments, prints to the error stream and exits with 1, so the run
  // fails at packing and never reaches verification.
  write_file(tools / "zeft-packer",
             "#!/bin/sh\necho 'Error: 打包电子书失败' >&2\necho '    I/O error: write failed: No space left on device' "
             ">&2\nexit 1\n",
             true);
  // The runner only has to exist, because find_toolchain accepts a folder only with both files in
  // it.
  write_file(tools / "zeft-runner", "stub", true);
  const fs::path output = scratch_.path() / "out" / "book.exe";
  write_file(output, "previous book program");

  const std::string id = start();
  // Written straight into the staging folder, which works because the project check looks at the
  // files on disk.
  write_file(project(id) / "index.html", "<html></html>");
  auto finished = service_.finish(id, output.string());
  ASSERT_FALSE(finished.has_value());
  // The old file must be unchanged after the failed run, not merely present.
  EXPECT_EQ(read_file(output), "previous book program");
}

TEST_F(ExportServiceTest, PoisonedTableFailsEveryCommand) {
  const std::string id = start();
  // An exception thrown while the table is held marks it as poisoned and still reaches the caller.
  EXPECT_THROW(service_.sessions().run_locked([](auto&) { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  constexpr const char* kPoisoned = "导出会话状态被上一次异常中断，请重启应用后重试。";
  // The id is open and the path valid, so without the poisoning this write would succeed.
  EXPECT_EQ(service_.write(id, "a", "").error(), kPoisoned);
  EXPECT_EQ(service_.cancel(id).error(), kPoisoned);
  // The path has a proper name and suffix, so the extension check cannot be what answers.
  EXPECT_EQ(service_.finish(id, "/o/B.exe").error(), kPoisoned);
  EXPECT_EQ(service_.commit_directory(id, "/", "x").error(), kPoisoned);
  // Counted after the poisoning and before the start, so the comparison covers that one failed
  // start.
  const auto before = count_entries(staging());
  EXPECT_EQ(service_.start("x").error(), kPoisoned);
  EXPECT_EQ(count_entries(staging()), before);  // the new folder is removed again
}

TEST(DefaultOutputPath, UsesDownloadFolder) {
  ScratchDir home;
  const char* old_home = std::getenv("HOME");
  // Copied into a string at once, since the pointer from getenv may stop being valid when setenv
  // changes the variable below.
  const std::string saved_home = old_home ? old_home : "";
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  ::unsetenv("USERPROFILE");

  // The scratch home has no Downloads folder yet, so the lookup fails; creating the folder is all
  // that changes before the second call.
  auto none = studio::exporting::zeft_default_output_path("x");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "找不到系统下载目录，请手动指定保存位置。");

  fs::create_directories(home.path() / "Downloads");
  auto found = studio::exporting::zeft_default_output_path("A/B");
  ASSERT_TRUE(found.has_value()) << found.error();
  // "A/B" becomes "A_B", so the slash cannot add a folder level, and the suffix is whatever the
  // platform gives its programs.
  EXPECT_EQ(found->get<std::string>(),
            (home.path() / "Downloads" / ("A_B" + std::string(platform::executable_suffix()))).string());

  ::setenv("HOME", saved_home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST(RevealInFolder, RefusesMissingFile) {
  // Not even the parent folders exist, and the answer is still the plain text about the absent
  // file.
  auto r = studio::exporting::zeft_reveal_in_folder("/nonexistent/qv/book.exe");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "成品文件不存在或已被移动。");
}

}  // namespace
