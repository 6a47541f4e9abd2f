/*
 * Checks folder listing, the HTML resource folder and saving of exported files against real files
 * under the fixture's directory. Each test builds a small tree, calls the function and compares
 * one string that stands for either the JSON result or the error. The tests then look at the disk
 * as well, since a correct answer alone does not show what was written, kept or left behind.
 */
#include "studio/files/export_files.hpp"

#include <thread>
#include <vector>

#include "test_support.hpp"

namespace studio::files {
namespace {

using namespace files_test;

// Flattens success and failure into one comparable string. A JSON string keeps its quotes when
// dumped, which is why expected paths below are wrapped in '"'.
std::string outcome(const JsonResult& r) { return r ? r->dump() : "error: " + r.error(); }

using ExportFiles = FilesTest;

// The order follows byte values: B is 0x42, _ is 0x5F, a is 0x61, and É starts with 0xC3, so it
// comes after zz. The images folder holds only a hidden file and so leaves no trace in the list.
TEST_F(ExportFiles, ListingSkipsHiddenNamesAndSortsByBytes) {
  const fs::path root = dir_ / "book";
  for (const char* f : {"index.html", "css/site.css", ".git/config", "images/.thumbs", "B.html", "_x", "É.html",
                        "a b/书.html", "zz/\\odd"})
    write_text(root / f, "x");
  // The padding around the path, an ASCII space and an ideographic space, must be trimmed before
  // the folder is looked up.
  EXPECT_EQ(outcome(list_directory_files(" " + root.string() + "\u3000")),
            R"(["B.html","_x","a b/书.html","css/site.css","index.html","zz/\\odd","É.html"])");
}

TEST_F(ExportFiles, ListingFollowsLinksOnlyInsideTheTreeAndOnce) {
  const fs::path root = dir_ / "book";
  write_text(root / "index.html", "x");
  write_text(root / "pages" / "p1.html", "x");
  write_text(dir_ / "outside" / "secret.html", "x");
  fs::create_symlink(root, root / "pages" / "loop");                      // back up the tree
  fs::create_symlink(dir_ / "outside", root / "out");                     // folder outside
  fs::create_symlink(dir_ / "outside" / "secret.html", root / "s.html");  // file outside
  fs::create_symlink(root / "index.html", root / "home.html");            // file inside
  fs::create_symlink(root / "missing", root / "broken.html");
  // home.html stays because its target is in the tree, and it is listed under the link's own name.
  // The loop, the two links outside and the broken link add nothing.
  EXPECT_EQ(outcome(list_directory_files(root.string())), R"(["home.html","index.html","pages/p1.html"])");
}

// A link inside the folder to one of its own sub-folders once hid the real
// sub-folder when the link was walked first: the page's own paths went missing.
TEST_F(ExportFiles, ListingKeepsARealFolderAndTheLinkToIt) {
  const fs::path root = dir_ / "book";
  write_text(root / "index.html", "x");
  write_text(root / "img" / "a.png", "x");
  write_text(root / "img" / "deep" / "b.png", "x");
  // Both links lead to the same folder. The expected list has img under its real name and under
  // 0-first, but not a third time under zz-last.
  for (const char* link : {"0-first", "zz-last"}) fs::create_symlink(root / "img", root / link);
  fs::create_symlink(root, root / "img" / "deep" / "up");  // a cycle through a real sub-folder
  EXPECT_EQ(outcome(list_directory_files(root.string())),
            R"(["0-first/a.png","0-first/deep/b.png","img/a.png","img/deep/b.png","index.html"])");
}

// Links that double at every level would grow without end if each path were
// walked; every folder a link points at is walked through links once.
TEST_F(ExportFiles, ListingOfDoublingLinksStaysSmall) {
  const fs::path root = dir_ / "book";
  fs::path level = root;
  // Each level offers three ways down, n, l1 and l2, so 24 levels would give 3^24, about 282
  // billion, paths to the single leaf.
  for (int i = 0; i < 24; ++i) {
    fs::create_directories(level / "n");
    fs::create_symlink(level / "n", level / "l1");
    fs::create_symlink(level / "n", level / "l2");
    level /= "n";
  }
  write_text(level / "leaf.html", "x");
  auto listed = list_directory_files(root.string());
  ASSERT_TRUE(listed) << listed.error();
  // The bound is deliberately loose: it tells a bounded walk from exponential growth without
  // fixing an exact count.
  EXPECT_LE(listed->size(), 64u);
}

TEST_F(ExportFiles, ListingRefusesNonFoldersAndHugeTrees) {
  write_text(dir_ / "file.txt", "x");
  // The length 3 passed with the last path keeps the NUL inside the string; without it the literal
  // would end at once. All four inputs must give the same message.
  for (const std::string& p : {(dir_ / "file.txt").string(), (dir_ / "missing").string(), std::string("  "),
                               dir_.string() + std::string("\0/x", 3)})
    EXPECT_EQ(outcome(list_directory_files(p)), "error: 所选路径不是文件夹。") << p;

  const fs::path root = dir_ / "big";
  fs::create_directories(root / "sub");
  // Even numbers land in the folder and odd ones in sub, so the limit has to count across
  // sub-folders and not per folder.
  for (std::size_t i = 0; i < kListLimit; ++i) {
    std::ofstream(root / (i % 2 ? "sub" : "") / ("f" + std::to_string(i)));
  }
  auto whole = list_directory_files(root.string());
  ASSERT_TRUE(whole) << whole.error();
  // Exactly kListLimit files are still accepted; the one added next is what tips the listing into
  // an error.
  EXPECT_EQ(whole->size(), kListLimit);
  std::ofstream(root / "one-more");
  EXPECT_EQ(outcome(list_directory_files(root.string())), "error: 文件夹内文件超过 5000 个，请改用 ZIP 导入。");
}

TEST_F(ExportFiles, HtmlResourceRootIsCreatedOnce) {
  const std::string expected = '"' + (app_dir() / "html-resources").string() + '"';
  EXPECT_EQ(outcome(get_html_resource_root()), expected);
  EXPECT_EQ(outcome(get_html_resource_root()), expected);
  EXPECT_TRUE(fs::is_directory(app_dir() / "html-resources"));
  // A plain file now stands where a parent folder is needed, so creating the resource folder fails
  // with error 20.
  fs::remove_all(dir_ / "data");
  write_text(dir_ / "data" / "rur.av.aduvaziri", "x");
  EXPECT_EQ(outcome(get_html_resource_root()), "error: 无法创建 HTML 资源目录：Not a directory (os error 20)");
}

TEST_F(ExportFiles, RemovingAnHtmlBookFolderTouchesOnlyThatBook) {
  const fs::path root = app_dir() / "html-resources";
  write_text(root / "book-a1" / "index.html", "a");
  write_text(root / "book-a1" / "css" / "x.css", "c");
  write_text(root / "book-b2" / "index.html", "b");
  write_text(dir_ / "outside" / "keep.txt", "k");
  fs::create_directory_symlink(dir_ / "outside", root / "book-link");
  // Every case expects "null", whether something was deleted or nothing matched, so only the
  // checks on disk after the loop tell these apart. The order matters for a1: the first call
  // deletes it and the second proves that a missing folder is no error.
  struct Case {
    std::string id;
    std::string outcome;
  } cases[] = {
      {"a1", "null"},         {"a1", "null"},  // already gone
      {"../book-b2", "null"},                  // reduced to "book-b2": no way out of the folder
      {"  ", "null"},                          // nothing left of the id
      {"link", "null"},                        // a link is removed, not what it points to
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(remove_html_resource_dir(c.id)), c.outcome) << c.id;
  EXPECT_FALSE(fs::exists(root / "book-a1"));
  EXPECT_TRUE(fs::exists(root / "book-b2" / "index.html"));
  EXPECT_FALSE(fs::is_symlink(root / "book-link"));
  EXPECT_TRUE(fs::exists(dir_ / "outside" / "keep.txt"));
}

// Sorted because directory iteration has no fixed order. Hidden names are kept, so a leftover
// temporary file shows up in the comparison.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ExportFiles, SaveReplacesAtomicallyAndCreatesFolders) {
  const fs::path target = dir_ / "out" / "新 书" / "book.zip";
  // Whitespace around both the path and the encoded data is ignored, and the answer holds the
  // trimmed path. The parent folders do not exist yet and must be created.
  auto r = save_exported_file("\u3000" + target.string() + " ", " " + base64("first") + "\n");
  EXPECT_EQ(outcome(r), '"' + target.string() + '"');
  EXPECT_EQ(read_text(target), "first");
  // An empty export is valid: it must replace the longer earlier content with an empty file rather
  // than be refused.
  EXPECT_EQ(outcome(save_exported_file(target.string(), base64(""))), '"' + target.string() + '"');
  EXPECT_EQ(read_text(target), "");
  EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"book.zip"});  // no "writing-" sibling left
}

TEST_F(ExportFiles, SaveFailuresLeaveTheTargetAlone) {
  const fs::path existing = dir_ / "keep.txt";
  write_text(existing, "keep");
  write_text(dir_ / "a file", "x");
  struct Case {
    std::string path, data, error;
  };
  // In "bad data" the space, character 32, is at offset 3 counting from 0. It lies inside the
  // data, so trimming does not remove it as it does in the test above.
  const Case cases[] = {
      {"  \u3000", base64("x"), "没有选择保存位置。"},
      {"relative/book.zip", base64("x"), "保存位置必须是完整路径，请重新选择。"},
      {dir_.string() + "/", base64("x"), "所选位置是文件夹，请填写文件名后再保存。"},
      {dir_.string(), base64("x"), "所选位置是文件夹，请填写文件名后再保存。"},
      {existing.string(), "bad data", "导出数据解码失败：Invalid symbol 32, offset 3."},
      {(dir_ / "a file" / "x.txt").string(), base64("x"), "无法创建保存目录：Not a directory (os error 20)"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(save_exported_file(c.path, c.data)), "error: " + c.error) << c.path;
  EXPECT_EQ(read_text(existing), "keep");

  // A folder the user may not write to, and one it may not create.
  EXPECT_EQ(as_nobody([&] { return outcome(save_exported_file(existing.string(), base64("new"))); }),
            "error: 写入成品失败：Permission denied (os error 13)");
  EXPECT_EQ(as_nobody([&] { return outcome(save_exported_file((dir_ / "new" / "x.txt").string(), base64("new"))); }),
            "error: 无法创建保存目录：Permission denied (os error 13)");
  EXPECT_EQ(read_text(existing), "keep");
  // Neither a temporary file nor the folder "new" may remain after the failures.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a file", "keep.txt"}));
}

TEST_F(ExportFiles, ConcurrentSavesSharingAStemEachLandWhole) {
  // Eight saves in flight whose names differ only in their extension: with a
  // temporary sibling named after the stem alone they would share one file.
  const std::vector<std::string> names = {"logo.png", "logo.svg", "logo.jpg", "logo.webp",
                                          "logo",     "logo.gif", "logo.ico", "logo.bmp"};
  // The fill letter shifts with the round, so from the second round on each save must replace an
  // older file: logo.png holds A, then B, then C. Content left from an earlier round fails the
  // comparison.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> results(names.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // i is captured by value because the loop changes it while threads run. The rest is shared
      // by reference and outlives the threads, which are joined below.
      threads.emplace_back([&, i] {
        // Size and letter differ per file, so mixed or cut content is noticed: in round 0 the last
        // file is 262144 + 7 * 977 = 268983 bytes of H.
        const std::string content(256 * 1024 + i * 977, static_cast<char>('A' + i + round));
        // Each thread writes only its own slot, so results needs no lock; it is read after the
        // joins.
        results[i] = outcome(save_exported_file((dir_ / "site" / names[i]).string(), base64(content)));
      });
    }
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(results[i], '"' + (dir_ / "site" / names[i]).string() + '"');
      EXPECT_EQ(read_text(dir_ / "site" / names[i]),
                std::string(256 * 1024 + i * 977, static_cast<char>('A' + i + round)))
          << names[i];
    }
    // An extra name here would be a temporary file that was not cleaned up.
    EXPECT_EQ(names_in(dir_ / "site").size(), names.size());
  }
}

}  // namespace
}  // namespace studio::files
