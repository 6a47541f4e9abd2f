// Drives the real zeft-packer program: pack, verify, failures and exit statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "pe_fixtures.hpp"
#include "platform/image.hpp"
#include "platform/pe.hpp"
#include "platform/process.hpp"
#include "zeft/packer/packer.hpp"
#include "zeft/reader.hpp"

namespace fs = std::filesystem;
namespace pe = platform::pe;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A file that cannot be opened gives an empty vector and no error, so callers check the size or
// content they expect.
Bytes load(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Creates missing parent folders and replaces an existing file, which lets a test overwrite single
// files of a finished book.
void save(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
void save_text(const fs::path& p, const std::string& s) { save(p, Bytes(s.begin(), s.end())); }
// Reads n bytes as a little-endian number, starting with the highest byte: 34 12 gives 0x12 and
// then 0x1234. The caller must keep at + n within the data and n at 8 or less.
std::uint64_t le(const Bytes& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}
// Makes a picture of four channels with each byte set to 0x7F. The result of encode_png is taken
// without a check, so a failed encoding has no proper report here.
Bytes png_bytes(std::uint32_t w, std::uint32_t h) {
  platform::image::Image image{w, h, 4, Bytes(std::size_t{w} * h * 4, 0x7F)};
  return *platform::image::encode_png(image);
}

// A tiny ELF program: an ELF stub is copied unchanged, so its size only costs time.
fs::path runner_stub() { return ZEFT_RUNNER_EXE; }

// Gives each test its own directory tree and runs the packer with its temporary locations inside
// that tree. What a run leaves behind can therefore be found after the test, and tests do not
// disturb each other.
class PackerFlow : public ::testing::Test {
 protected:
  // Process ID and test name make the path unique among parallel runs, and leftovers under the
  // same name are removed before the folders are made.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("packer-flow-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    fs::create_directories(root_ / "tmp");
    // The XDG rules ask for a runtime directory that only its owner can enter.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
  }
  // The search has to come before the removal. Because it runs after each test of this fixture,
  // the cases in which packing fails check the clean-up as well.
  void TearDown() override {
    // No run may leave a prepared runner behind, in either temp location.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      EXPECT_FALSE(e.path().filename().string().starts_with("zeft-runner-prepared-")) << e.path();
    }
    fs::remove_all(root_);
  }

  // Runs the program and returns its exit code and both outputs. If the run itself fails, that is
  // recorded and a default result returned, so the test goes on to its own checks.
  platform::ProcessResult packer(std::vector<std::string> args) {
    args.insert(args.begin(), ZEFT_PACKER_EXE);
    platform::ProcessOptions options;
    options.timeout = std::chrono::seconds(60);
    // Both variables point below root_, where TearDown looks for forgotten copies.
    options.extra_env = {{"XDG_RUNTIME_DIR", (root_ / "runtime").string()}, {"TMPDIR", (root_ / "tmp").string()}};
    auto result = platform::run_process(args, options);
    // The streamed part is evaluated only when the expectation fails, so error() is not called on
    // a successful result.
    EXPECT_TRUE(result) << result.error();
    return result ? *result : platform::ProcessResult{};
  }

  // An exported book directory in the exporter's own form.
  fs::path make_book(const std::string& name) {
    // The title differs between the config script, index.html and preview-host/index.html, so the
    // printed title shows which source was used; the script should win.
    const fs::path dir = root_ / name;
    save_text(dir / "index.html", "<!doctype html><html><head><title>页面标题</title></head><body>book</body></html>");
    save_text(dir / "assets/book-config.js",
              "window.__QV_BOOK_CONFIG__ = {\"title\":\"测试书\",\"author\":\"作者\","
              "\"appIconUrl\":\"../assets/app-icon.png\"};\n");
    // The picture is deliberately not square, while render_icon_frames asks for square frames.
    save(dir / "assets/app-icon.png", png_bytes(300, 120));
    Bytes big(700000);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& b : big) b = static_cast<std::uint8_t>(random());
    save(dir / "assets/page-images/p1.bin", big);
    save_text(dir / "preview-host/index.html", "<title>inner</title>");
    return dir;
  }

  // Counts the regular files and adds up their sizes, to be compared with the packer's own
  // summary. For make_book the count is 5, with the config script, the icon and the inner page
  // included.
  static std::uint64_t tree_bytes(const fs::path& dir, std::uint64_t& count) {
    std::uint64_t total = 0;
    count = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      total += e.file_size();
      ++count;
    }
    return total;
  }

  // Every path under the root with its size, to show that nothing changed
  // (the private temp locations aside).
  std::map<std::string, std::uintmax_t> tree_listing(const fs::path& dir) const {
    std::map<std::string, std::uintmax_t> listing;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      // Takes the first component below root_: root_/tmp/x gives tmp. That is why dir has to be
      // root_ or a folder under it.
      const fs::path top = *e.path().lexically_relative(root_).begin();
      if (top == "runtime" || top == "tmp") continue;
      // Folders and links are entered with size 0, so they still show up when they appear or
      // vanish.
      listing[e.path().string()] = e.is_regular_file() && !e.is_symlink() ? e.file_size() : 0;
    }
    return listing;
  }
  fs::path root_;
};

}  // namespace

TEST_F(PackerFlow, PackThenVerifyPrintsTheSummaries) {
  const fs::path book = make_book("Book Dir");
  // The folder "out" does not exist yet, so the packer has to create it.
  const fs::path out = root_ / "out" / "book";
  auto pack = packer({"pack", "--input", book.string(), "--runner", runner_stub().string(), "--output", out.string()});
  std::uint64_t count = 0;
  // Counting after the pack is fine because the output lies outside the book directory.
  const std::uint64_t source = tree_bytes(book, count);
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  EXPECT_EQ(pack.err, "");
  // The whole text is compared, so order, labels and line ends are all fixed. The icon is shown by
  // its path relative to the book.
  EXPECT_EQ(pack.out, "已生成：" + out.string() + "\n书名：测试书\n窗口图标：assets/app-icon.png\n资源数量：" +
                          std::to_string(count) + "\n原始资源：" + std::to_string(source) + " bytes\n成品大小：" +
                          std::to_string(fs::file_size(out)) + " bytes\n");
  // The book program starts with the stub as it was (an ELF stub is not changed).
  const Bytes program = load(out), stub = load(runner_stub());
  ASSERT_GT(program.size(), stub.size());
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), program.begin()));

  // Verify gets nothing but the finished file, so title, icon path and count must come out of the
  // package. Its summary has no lines for sizes.
  auto verify = packer({"verify", "--book", out.string()});
  ASSERT_EQ(verify.exit_code, 0) << verify.err;
  EXPECT_EQ(verify.out, "校验通过：" + out.string() + "\n书名：测试书\n窗口图标：assets/app-icon.png\n资源数量：" +
                            std::to_string(count) + "\n");

  auto package = zeft::open_package(out);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->metadata.author, "作者");
  // No size was given, so these are the parser's defaults, stored unchanged.
  EXPECT_EQ(package->metadata.width, 1280u);
  EXPECT_EQ(package->metadata.height, 800u);
}

// Three kinds of bad input must fail at different steps: a changed package opens but does not
// authenticate, while foreign data and a missing file cannot be opened at all.
TEST_F(PackerFlow, DamagedAndForeignFilesFailVerify) {
  const fs::path book = make_book("book");
  const fs::path out = root_ / "book.bin";
  ASSERT_EQ(packer({"pack", "--input", book.string(), "--runner", runner_stub().string(), "--output", out.string()})
                .exit_code,
            0);
  Bytes program = load(out);
  // Twelve bytes into the last 160 bytes of the program stands the offset at which the package
  // data starts, as eight little-endian bytes. An ELF stub is copied unchanged, so this offset
  // equals its size.
  const std::uint64_t data_offset = le(program, program.size() - 160 + 12, 8);
  ASSERT_EQ(data_offset, fs::file_size(runner_stub()));
  // Flips one bit inside the data. The length stays the same and the end of the file is untouched,
  // so opening still works and only authentication can notice the change.
  program[data_offset + 20] ^= 0x01;
  save(out, program);
  auto damaged = packer({"verify", "--book", out.string()});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err, "Error: 电子书完整性校验失败\n\nCaused by:\n    encrypted package authentication failed\n");

  // Repeatable noise without the expected footer, so the error comes from opening and not from the
  // integrity check.
  Bytes noise(4096);
  std::mt19937 random(3);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  save(root_ / "noise.bin", noise);
  auto foreign = packer({"verify", "--book", (root_ / "noise.bin").string()});
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_EQ(foreign.err,
            "Error: 无法打开 ZEFT 电子书\n\nCaused by:\n    invalid ZEFT package: footer magic not found\n");

  auto missing = packer({"verify", "--book", (root_ / "none.bin").string()});
  EXPECT_EQ(missing.exit_code, 1);
  // Only the start is compared, since the rest depends on the operating system's error text.
  EXPECT_TRUE(missing.err.starts_with("Error: 无法打开 ZEFT 电子书\n\nCaused by:\n    I/O error: ")) << missing.err;
}

// Repeats some parser cases through the real program, to show that status 2 and the error text get
// past main as well.
TEST_F(PackerFlow, UsageErrorsExitWithTwo) {
  const fs::path book = make_book("book");
  // The names r and o stand for no real files: the arguments must be refused before a path is
  // used.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"pack", "--input", book.string()},
      {"pack", "--input", book.string(), "--runner", "r", "--output", "o", "--width", "4294967296"},
      {"pack", "--input", book.string(), "--runner", "r", "--output", "o", "--height=-1"},
      {"pack", "--input", book.string(), "--runner", "r", "--output", "o", "--width", "wide"},
      {"verify", "--book"},
      {"verify", "--book", "b", "--unknown"},
  };
  for (const auto& args : cases) {
    auto r = packer(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.out, "");
  }
  // The output path is relative, so a pack started by mistake would have written into the working
  // directory.
  EXPECT_FALSE(fs::exists("o"));
  auto help = packer({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("ZEFT 加密电子书单文件打包器"), std::string::npos);
  auto version = packer({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "zeft-packer 1.0.0\n");
}

// The page has no title element and the book has no icon, so folder name and default icon must
// fill in.
TEST_F(PackerFlow, FallbacksForTitleIconAndWindowSize) {
  const fs::path book = root_ / "Plain Book";
  save_text(book / "index.html", "<p>no title here</p>");
  const fs::path out = root_ / "plain";
  // The slash after the input path must not lose the folder name, and the blank title must count
  // as not given.
  auto pack = packer({"pack", "--input", book.string() + "/", "--runner", runner_stub().string(), "--output",
                      out.string(), "--title", "  ", "--width", "100", "--height=5000"});
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  // The resource count is 1 because the book consists of index.html alone. Pack says that the
  // runner's default icon is used, and verify words the same line a little differently.
  EXPECT_NE(pack.out.find("\n书名：Plain Book\n窗口图标：使用 Runner 默认图标\n资源数量：1\n"), std::string::npos)
      << pack.out;
  auto verify = packer({"verify", "--book", out.string()});
  EXPECT_NE(verify.out.find("\n窗口图标：Runner 默认图标\n"), std::string::npos) << verify.out;
  auto package = zeft::open_package(out);
  ASSERT_TRUE(package);
  // The parser takes both numbers as given, but the stored size is limited: 100 is raised to 640
  // and 5000 lowered to 2160.
  EXPECT_EQ(package->metadata.width, 640u);
  EXPECT_EQ(package->metadata.height, 2160u);
  EXPECT_FALSE(package->metadata.icon_path);

  // Packs to the same output path again, so an existing output file has to be replaced. In the
  // title, carriage return and line feed each become a space, which makes the two spaces expected
  // below.
  auto titled = packer({"pack", "--input", book.string(), "--runner", runner_stub().string(), "--output", out.string(),
                        "--title", " 指定\r\n标题 ", "--author", "某人"});
  ASSERT_EQ(titled.exit_code, 0) << titled.err;
  EXPECT_NE(titled.out.find("\n书名：指定  标题\n"), std::string::npos) << titled.out;
  EXPECT_EQ(zeft::open_package(out)->metadata.author, "某人");
}

// Each failure must name the step that was under way, with the detailed reason below it, and the
// failed packs checked for it must leave no output file.
TEST_F(PackerFlow, FailuresNameTheirStep) {
  const fs::path book = make_book("book");
  const fs::path out = root_ / "o.bin";
  // A missing runner fails where the runner is copied, with the copy named, and
  // leaves no copy behind.
  auto no_runner = packer(
      {"pack", "--input", book.string(), "--runner", (root_ / "missing-runner").string(), "--output", out.string()});
  EXPECT_EQ(no_runner.exit_code, 1);
  // The message of prepare_runner_copy appears as the first cause under an outer one. With the
  // system's text as second cause there are two, so they are numbered.
  EXPECT_TRUE(no_runner.err.starts_with("Error: 写入电子书 EXE 图标失败\n\nCaused by:\n    0: 无法创建临时 Runner："))
      << no_runner.err;
  EXPECT_TRUE(no_runner.err.ends_with("\n    1: No such file or directory\n")) << no_runner.err;
  EXPECT_FALSE(fs::exists(out));

  auto text_runner = root_ / "runner.txt";
  // Plain text is no ELF image, so it goes on to the PE check and fails there for want of an MZ
  // header. The copy already exists at that point and must be removed again.
  save_text(text_runner, "plain text");
  auto not_exe = packer({"pack", "--input", book.string(), "--runner", text_runner.string(), "--output", out.string()});
  EXPECT_EQ(not_exe.err,
            "Error: 写入电子书 EXE 图标失败\n\nCaused by:\n    Runner 不是有效的 Windows EXE（缺少 MZ 头）\n");

  // A missing input fails under a different heading from the runner errors above, because reading
  // the book is a step of its own.
  auto no_input = packer(
      {"pack", "--input", (root_ / "absent").string(), "--runner", runner_stub().string(), "--output", out.string()});
  EXPECT_EQ(no_input.exit_code, 1);
  EXPECT_EQ(no_input.err,
            "Error: 打包电子书失败\n\nCaused by:\n    invalid ZEFT package: input directory does not exist: " +
                (root_ / "absent").string() + "\n");

  // The first existing page icon is an SVG: the pack fails although fallbacks exist.
  save_text(book / "index.html", "<title>x</title><link rel=icon href=logo.svg>");
  save_text(book / "logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
  // A fallback icon that would be found if the search went past the SVG.
  save(book / "favicon.ico", Bytes{0, 0, 1, 0});
  // Empties the config, whose icon address would otherwise win over the link in the page.
  save_text(book / "assets/book-config.js", "window.__QV_BOOK_CONFIG__ = {};");
  auto svg = packer({"pack", "--input", book.string(), "--runner", runner_stub().string(), "--output", out.string()});
  EXPECT_EQ(svg.exit_code, 1);
  // The icon is decoded before write_icon_resources looks at the runner, so the error appears even
  // with an ELF stub. The decoder's own text follows and is not compared.
  EXPECT_TRUE(svg.err.starts_with("Error: 写入电子书 EXE 图标失败\n\nCaused by:\n    0: 无法读取 HTML 图标：" +
                                  (book / "logo.svg").string() + "\n    1: "))
      << svg.err;
  EXPECT_FALSE(fs::exists(out));

  auto no_index = root_ / "no-index";
  // An index.html in a subfolder does not count as the entry file.
  save_text(no_index / "sub/index.html", "x");
  auto missing_entry =
      packer({"pack", "--input", no_index.string(), "--runner", runner_stub().string(), "--output", out.string()});
  EXPECT_EQ(missing_entry.err, "Error: 打包电子书失败\n\nCaused by:\n    missing required entry file: index.html\n");
}

// Output and input paths a new user may give: refused before anything is
// written or removed, with the path named.
TEST_F(PackerFlow, UsualPathMistakesAreRefusedAndNamed) {
  // args and cause are functions because the paths are known only once the book exists. args may
  // also set up files for its case, so it has to run exactly once per round.
  struct Case {
    std::string name;
    std::function<std::vector<std::string>(const fs::path& book)> args;  // after "pack --input <book>"
    std::function<std::string(const fs::path& book)> cause;
  };
  const std::string runner = runner_stub().string();
  // The lambdas only run in the loop below, one case at a time, so the folders and links they make
  // do not exist for earlier cases.
  const std::vector<Case> cases = {
      {"empty directory as output",
       [&](const fs::path&) {
         fs::create_directories(root_ / "empty");
         return std::vector<std::string>{"--output", (root_ / "empty").string()};
       },
       [&](const fs::path&) { return "output is a directory: " + (root_ / "empty").string(); }},
      {"full directory as output",
       [&](const fs::path&) {
         save_text(root_ / "full/mine.txt", "keep");
         return std::vector<std::string>{"--output", (root_ / "full").string()};
       },
       [&](const fs::path&) { return "output is a directory: " + (root_ / "full").string(); }},
      {"output is the input",
       [&](const fs::path& b) { return std::vector<std::string>{"--output", (b / ".").string()}; },
       [&](const fs::path& b) { return "output is the input directory: " + (b / ".").string(); }},
      {"output is the input through a link",
       [&](const fs::path& b) {
         // The link has another name than the book, so a plain comparison of path texts would miss
         // that both are the same directory.
         fs::create_directory_symlink(b, root_ / "alias");
         return std::vector<std::string>{"--output", (root_ / "alias").string()};
       },
       [&](const fs::path&) { return "output is the input directory: " + (root_ / "alias").string(); }},
      {"output inside the input",
       [&](const fs::path& b) { return std::vector<std::string>{"--output", (b / "out/book").string()}; },
       [&](const fs::path& b) {
         // The folder "out" does not exist here, so the check must work for a path whose parents
         // are missing.
         return "output lies inside the input directory (the next pack would take it in): " + (b / "out/book").string();
       }},
      {"entry file is a link",
       [&](const fs::path& b) {
         // The page moves out of the book and a link takes its place, so the entry name still
         // exists but is no regular file.
         fs::rename(b / "index.html", root_ / "real-index.html");
         fs::create_symlink(root_ / "real-index.html", b / "index.html");
         return std::vector<std::string>{"--output", (root_ / "o.bin").string()};
       },
       [&](const fs::path& b) {
         return "entry file is a link, and links are not packed: " + (b / "index.html").string();
       }},
      {"input is a file",
       [&](const fs::path&) { return std::vector<std::string>{"--output", (root_ / "o.bin").string()}; },
       [&](const fs::path&) {
         return "invalid ZEFT package: input is not a directory: " + (root_ / "file-input").string();
       }},
  };
  for (const Case& c : cases) {
    // Both are rebuilt for each case. If the link made by the entry file case stayed, make_book
    // would write through it into real-index.html instead of making a new page.
    fs::remove_all(root_ / "book");
    fs::remove_all(root_ / "alias");
    const fs::path book = make_book("book");
    save_text(root_ / "file-input", "not a folder");
    std::vector<std::string> args = {"pack", "--input",
                                     c.name == "input is a file" ? (root_ / "file-input").string() : book.string(),
                                     "--runner", runner};
    // The case's own files are created here, so this must come before the listing is taken;
    // otherwise they would look like changes made by the packer.
    for (const std::string& a : c.args(book)) args.push_back(a);
    const auto before = tree_listing(root_);
    auto run = packer(args);
    EXPECT_EQ(run.exit_code, 1) << c.name;
    // The whole text is compared, so the refused path must appear exactly as it was given,
    // including forms such as a trailing dot.
    EXPECT_EQ(run.err, "Error: 打包电子书失败\n\nCaused by:\n    " + c.cause(book) + "\n") << c.name;
    EXPECT_EQ(tree_listing(root_), before) << c.name << ": nothing may be written or removed";
  }

  // A directory given as the book to verify is named too.
  auto dir_book = packer({"verify", "--book", root_.string()});
  EXPECT_EQ(dir_book.exit_code, 1);
  EXPECT_EQ(dir_book.err, "Error: 无法打开 ZEFT 电子书\n\nCaused by:\n    I/O error: cannot open " + root_.string() +
                              ": Is a directory\n");
}

// Titles come from the book's author: control characters reach the terminal
// only as escapes.
TEST_F(PackerFlow, ControlCharactersArePrintedEscaped) {
  const fs::path book = root_ / "mini";  // no icon to render: a quick pack
  save_text(book / "index.html", "<!doctype html><title>x</title>");
  const fs::path out = root_ / "o.bin";
  // The literal is split because a hex escape takes in as many hex digits as follow: without the
  // break, 31 would be read as part of \x9b. The bytes C2 9B are the UTF-8 form of U+009B, a
  // control character that terminals may take as the start of a command.
  const std::string title =
      "Evil\x1b]0;owned\x07\x1b[2J\xc2\x9b"
      "31m书\u202Efdp.exe";
  auto packed = packer({"pack", "--input", book.string(), "--runner", runner_stub().string(), "--output", out.string(),
                        "--title", title});
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  auto verified = packer({"verify", "--book", out.string()});
  ASSERT_EQ(verified.exit_code, 0) << verified.err;
  const std::string shown = "书名：Evil\\x1b]0;owned\\x07\\x1b[2J\\u009b31m书\\u202efdp.exe\n";
  EXPECT_NE(packed.out.find(shown), std::string::npos) << packed.out;
  EXPECT_NE(verified.out.find(shown), std::string::npos) << verified.out;
  EXPECT_EQ(verified.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(verified.out.find("\u202E"), std::string::npos);
  // Tab and DEL are escaped too, which matters for code that wants to print columns with tabs.
  EXPECT_EQ(zeft::packer::terminal_safe("tab\there\x7f"), "tab\\x09here\\x7f");
}

TEST(TerminalSafe, BidiFormattingIsEscaped) {
  // U+2029 and U+202F enclose the range 202A to 202E, and U+2065 and U+206A enclose 2066 to 2069,
  // so a limit wrong by one would show up here. The last case ends in the middle of a UTF-8
  // sequence, and its bytes must come through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"report\u202Efdp.exe", "report\\u202efdp.exe"},
      {"\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
      {"\u200E\u200F\u061C", "\\u200e\\u200f\\u061c"},
      {"\u202A\u202B\u202C\u202D", "\\u202a\\u202b\\u202c\\u202d"},
      // Neighbours of the escaped ranges stay as they are.
      {"\u2010\u2029\u202F\u2065\u206A\u061B\u200D", "\u2010\u2029\u202F\u2065\u206A\u061B\u200D"},
      {"书\u202E名", "书\\u202e名"},
      {"cut\xE2\x80", "cut\xE2\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zeft::packer::terminal_safe(in), out) << in;
}

// Uses a signed PE32 file as runner, first for a book without an icon and then for one with an
// icon. The first pack shows the effect of stripping alone, the second shows stripping followed by
// the resource update.
TEST_F(PackerFlow, PeStubLosesCertificateAndGainsIcons) {
  const auto& f = pe_fixtures::get();
  const Bytes stub = load(f.pe32_signed);
  // Offset 60 holds the position of the PE header. Adding 24 skips the 4-byte signature and the
  // 20-byte file header. In a PE32 optional header the data directories start at 96 with 8 bytes
  // each, so the certificate entry, index 4, is at 96 + 32 = 128.
  const std::size_t entry = le(stub, 60, 4) + 24 + 128;
  const std::uint64_t cert_size = le(stub, entry + 4, 4);
  // Without a certificate in the fixture the checks below would prove nothing, so the test stops
  // here.
  ASSERT_NE(cert_size, 0u);

  // Without an icon: the stub part is the signed stub minus its certificate.
  const fs::path plain = root_ / "plain";
  save_text(plain / "index.html", "<title>T</title>");
  const fs::path out1 = root_ / "plain.exe";
  ASSERT_EQ(packer({"pack", "--input", plain.string(), "--runner", f.pe32_signed.string(), "--output", out1.string()})
                .exit_code,
            0);
  const Bytes program1 = load(out1);
  const std::uint64_t data_offset = le(program1, program1.size() - 160 + 12, 8);
  // The package begins right where the shortened stub ends, so the certificate bytes are gone from
  // the file and not merely unlisted.
  EXPECT_EQ(data_offset, stub.size() - cert_size);
  EXPECT_EQ(le(program1, entry, 4), 0u);
  EXPECT_EQ(le(program1, entry + 4, 4), 0u);
  // The checksum is 64 bytes into the optional header. Stripping does not compute it anew, so the
  // old value must still be there.
  const std::size_t checksum_at = le(stub, 60, 4) + 24 + 64;
  EXPECT_EQ(le(program1, checksum_at, 4), le(stub, checksum_at, 4));

  // With an icon: seven frames and the group, and the stub's own resources kept.
  const fs::path book = make_book("book");
  const fs::path out2 = root_ / "icon.exe";
  auto pack = packer({"pack", "--input", book.string(), "--runner", f.pe32_signed.string(), "--output", out2.string()});
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  const Bytes program2 = load(out2);
  const std::uint64_t stub_end = le(program2, program2.size() - 160 + 12, 8);
  // Cuts off the package so that the resource reader sees the stub part alone.
  const Bytes prepared(program2.begin(), program2.begin() + static_cast<std::ptrdiff_t>(stub_end));
  EXPECT_EQ(le(prepared, entry + 4, 4), 0u);
  auto resources = pe::read_resources(prepared);
  ASSERT_TRUE(resources) << resources.error().detail;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> seen;
  for (const auto& r : *resources) {
    // Index 0 is the numeric form of a type or name. Resources identified by text are skipped,
    // since they do not fit the numeric key.
    if (r.type.index() == 0 && r.name.index() == 0) seen[{std::get<0>(r.type), std::get<0>(r.name)}] = r.data.size();
  }
  // Seven frames are expected, numbered from 101 upwards without a gap.
  for (std::uint16_t id = 101; id <= 107; ++id) EXPECT_TRUE((seen.contains({pe::kRtIcon, id}))) << id;
  // A 6-byte header and seven entries of 14 bytes make 104. A missing group would read as 0 here
  // and fail as well.
  EXPECT_EQ((seen[{pe::kRtGroupIcon, 1}]), 6u + 14 * 7);
  // The version resource belongs to the stub, so finding it shows that adding icons did not
  // replace the resources already there.
  EXPECT_TRUE((seen.contains({pe::kRtVersion, 1})));
  EXPECT_EQ(pe::read_file_version(out2).value_or(""), "1.2.3.4");
  EXPECT_EQ(packer({"verify", "--book", out2.string()}).exit_code, 0);
  // All changes go to the temporary copy, so the runner given by the user must be the same byte
  // for byte.
  EXPECT_EQ(load(f.pe32_signed), stub);
}
