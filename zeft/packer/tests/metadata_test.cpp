/*
 * Tests how title, author and icon of a book are found in an exported directory. Tree writes a
 * small set of files to disk, discover_book_metadata searches them, and the results are compared
 * field by field. The remaining tests call the helpers for text clean-up, icon addresses and final
 * fallbacks directly. Icon results are paths relative to the book directory with forward slashes,
 * whatever form the address had.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "zeft/packer/metadata.hpp"

using namespace zeft::packer;
namespace fs = std::filesystem;

namespace {

// A fresh directory holding the given files ("" content with a trailing "/" makes a folder).
class Tree {
 public:
  // Process ID and counter give each tree its own folder. It is cleared first, because an earlier
  // process with the same ID may have left files there.
  explicit Tree(const std::map<std::string, std::string>& files) {
    static int counter = 0;
    root_ = fs::path(::testing::TempDir()) /
            ("packer-metadata-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& [path, content] : files) {
      if (path.ends_with('/')) {
        fs::create_directories(root_ / path);
        continue;
      }
      // Parents are created per file, so a case can list a nested path without listing its
      // folders.
      fs::create_directories((root_ / path).parent_path());
      std::ofstream(root_ / path, std::ios::binary) << content;
    }
  }
  ~Tree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// The icon address is written as seen from preview-host, so its one dot-dot step leads to
// assets/app-icon.png under the book directory. The nested array and null show that unrelated
// values do no harm.
const std::string kExporterConfig =
    "window.__QV_BOOK_CONFIG__ = "
    "{\"title\":\"配置标题\",\"author\":\"配置作者\",\"appIconUrl\":\"../assets/app-icon.png\","
    "\"pages\":[1,2,{\"a\":null}]};\n";

std::string page(const std::string& head) {
  return "<!doctype html><html><head>" + head + "</head><body></body></html>";
}

// An empty title, author or icon means that the search must find nothing for that field.
struct Case {
  const char* name;
  std::map<std::string, std::string> files;
  std::optional<std::string> title, author, icon;
};

}  // namespace

// Sources are asked in order: the config script, index.html, preview-host/index.html and, for
// icons, the fixed fallback files. Each field is searched separately, so one book can mix sources:
// in "index.html wins over preview-host" the title Outer comes from the first page, while author
// IA and icon p.png come from the second.
TEST(MetadataDiscovery, SourcesAndFallbacks) {
  // A config that cannot be parsed is dropped whole: with 200 nested brackets even the title Deep
  // before them is lost. Icon candidates that are missing, are directories, or are web, data or
  // drive addresses are passed over, but an existing SVG is taken without a check of its format.
  // In the line break case, two blanks, a carriage return and a line feed become the four spaces
  // of "A    B".
  const std::vector<Case> cases = {
      {"exporter config script",
       {{"assets/book-config.js", kExporterConfig},
        {"assets/app-icon.png", "x"},
        {"index.html", page("<title>页面</title>")}},
       "配置标题",
       "配置作者",
       "assets/app-icon.png"},
      {"brace in a comment spoils the script",
       {{"assets/book-config.js", "// {note}\nwindow.__QV_BOOK_CONFIG__ = {\"title\":\"T\"};"},
        {"index.html", page("<title>From page</title>")}},
       "From page",
       std::nullopt,
       std::nullopt},
      {"blank title falls to fileName",
       {{"assets/book-config.js", "x = {\"title\":\"  \",\"fileName\":\"Book.html\"};"}},
       "Book.html",
       std::nullopt,
       std::nullopt},
      {"non-string values count as absent",
       {{"assets/book-config.js", "x = {\"title\":5,\"author\":null,\"fileName\":[\"a\"]};"},
        {"index.html", page("<title>P</title><meta name=author content=M>")}},
       "P",
       "M",
       std::nullopt},
      {"config without a brace",
       {{"assets/book-config.js", std::string("x = 1;")}, {"preview-host/index.html", page("<title>Inner</title>")}},
       "Inner",
       std::nullopt,
       std::nullopt},
      {"nesting past the limit",
       {{"assets/book-config.js",
         "x = {\"title\":\"Deep\",\"n\":" + std::string(200, '[') + std::string(200, ']') + "}"}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"two dot-dot segments from preview-host leave the directory",
       {{"assets/book-config.js", "x = {\"appIconUrl\":\"../../icon.png\"};"}, {"icon.png", "x"}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"root-relative href with a query in preview-host",
       {{"preview-host/index.html", page("<link rel=icon href='/favicon.ico?v=2'>")},
        {"favicon.ico", "x"},
        {"preview-host/favicon.ico", "x"}},
       std::nullopt,
       std::nullopt,
       "favicon.ico"},
      {"percent-encoded file name",
       {{"index.html", page("<link rel=icon href='img/my%20icon.png#frag'>")}, {"img/my icon.png", "x"}},
       std::nullopt,
       std::nullopt,
       "img/my icon.png"},
      {"web, data and drive addresses give none",
       {{"index.html", page("<link rel=icon href='http://x/i.png'><link rel=icon href='//x/i.png'>"
                            "<link rel=icon href='data:image/png;base64,AA'><link rel=icon href='C:/i.png'>"
                            "<link rel=icon href='HTTP://x/i.png'>")},
        {"i.png", "x"},
        {"x/i.png", "x"}},
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"rel tokens: shortcut icon and ICON count, apple-touch-icon does not",
       {{"index.html", page("<link rel=apple-touch-icon href=a.png><link rel='shortcut icon' href=b.png>")},
        {"a.png", "x"},
        {"b.png", "x"}},
       std::nullopt,
       std::nullopt,
       "b.png"},
      {"upper-case ICON",
       {{"index.html", page("<link rel=ICON href=c.png>")}, {"c.png", "x"}},
       std::nullopt,
       std::nullopt,
       "c.png"},
      {"a directory is no icon; the next link wins",
       {{"index.html", page("<link rel=icon href=dir><link rel=icon href=d.png>")}, {"dir/", ""}, {"d.png", "x"}},
       std::nullopt,
       std::nullopt,
       "d.png"},
      {"an existing SVG link is taken as found",
       {{"index.html", page("<link rel=icon href=logo.svg>")}, {"logo.svg", "<svg/>"}, {"favicon.ico", "x"}},
       std::nullopt,
       std::nullopt,
       "logo.svg"},
      {"empty author meta does not stop the search",
       {{"index.html", page("<meta name=author content=''><meta name=AUTHOR content='  Real  '>")}},
       std::nullopt,
       "Real",
       std::nullopt},
      {"title line breaks become spaces",
       {{"index.html", page("<title>  A  &#13;\nB  </title>")}},
       "A    B",
       std::nullopt,
       std::nullopt},
      {"first non-empty title wins",
       {{"index.html", page("<title> </title><title>Second</title>")}},
       "Second",
       std::nullopt,
       std::nullopt},
      {"index.html wins over preview-host",
       {{"index.html", page("<title>Outer</title>")},
        {"preview-host/index.html", page("<title>Inner</title><meta name=author content=IA>"
                                         "<link rel=icon href=../p.png>")},
        {"p.png", "x"}},
       "Outer",
       "IA",
       "p.png"},
      {"invalid UTF-8 page is skipped",
       {{"index.html", page("<title>Bad \xff</title>")}, {"preview-host/index.html", page("<title>Good</title>")}},
       "Good",
       std::nullopt,
       std::nullopt},
      {"fallback icons: app-icon first",
       {{"assets/app-icon.png", "x"}, {"favicon.ico", "x"}},
       std::nullopt,
       std::nullopt,
       "assets/app-icon.png"},
      {"fallback icons: favicon", {{"favicon.ico", "x"}}, std::nullopt, std::nullopt, "favicon.ico"},
      {"page icon wins over fallbacks",
       {{"index.html", page("<link rel=icon href=e.png>")}, {"e.png", "x"}, {"favicon.ico", "x"}},
       std::nullopt,
       std::nullopt,
       "e.png"},
      {"nothing at all", {}, std::nullopt, std::nullopt, std::nullopt},
  };
  // The tree is destroyed at the end of each round, so no case sees the files of another.
  for (const auto& c : cases) {
    Tree tree(c.files);
    const auto found = discover_book_metadata(tree.root());
    EXPECT_EQ(found.title, c.title) << c.name;
    EXPECT_EQ(found.author, c.author) << c.name;
    EXPECT_EQ(found.icon_path, c.icon) << c.name;
  }
}

// A directory that does not exist gives three empty fields, not an exception or an error.
TEST(MetadataDiscovery, MissingDirectoryFindsNothing) {
  const auto found = discover_book_metadata(fs::path(::testing::TempDir()) / "no-such-book-dir");
  EXPECT_FALSE(found.title || found.author || found.icon_path);
}

TEST(MetadataText, Normalisation) {
  // Carriage return and line feed each become one space and inner blanks are not merged: two
  // blanks, the line break and one more blank make five spaces.
  EXPECT_EQ(normalize_metadata_text("  a  \r\n b\t"), "a     b");
  // Trimming covers Unicode blanks as well, here the ideographic space and the no-break space.
  EXPECT_EQ(normalize_metadata_text("\u3000全角\u00a0"), "全角");
  EXPECT_EQ(normalize_metadata_text("x\ry"), "x y");
  // Text with nothing left after trimming counts as absent, which lets callers go on to the next
  // source.
  EXPECT_FALSE(normalize_metadata_text(" \r\n\t "));
  EXPECT_FALSE(normalize_metadata_text(std::nullopt));
  // Only line breaks are replaced; a tab inside the text stays.
  EXPECT_EQ(normalize_metadata_text("a\tb"), "a\tb");
}

// The second argument is the folder the address is relative to, with an empty string for the book
// directory itself.
TEST(MetadataText, IconUrlRules) {
  Tree tree({{"assets/app-icon.png", "x"}, {"a b.png", "x"}});
  const auto& root = tree.root();
  EXPECT_EQ(resolve_icon_url(root, "preview-host", "../assets/app-icon.png"), "assets/app-icon.png");
  // Backslashes work as separators, so Windows-style addresses reach the same file.
  EXPECT_EQ(resolve_icon_url(root, "preview-host", "..\\assets\\app-icon.png"), "assets/app-icon.png");
  EXPECT_EQ(resolve_icon_url(root, "", "./assets/./app-icon.png?x#y"), "assets/app-icon.png");
  EXPECT_EQ(resolve_icon_url(root, "", "a%20b.png"), "a b.png");
  // The escape decodes to the byte 0xFF, which cannot occur in UTF-8.
  EXPECT_FALSE(resolve_icon_url(root, "", "%ff.png"));
  EXPECT_FALSE(resolve_icon_url(root, "", "   "));
  // The file exists, and the same address works from preview-host, but from the top one dot-dot
  // step already leaves the book directory.
  EXPECT_FALSE(resolve_icon_url(root, "", "../assets/app-icon.png"));
  EXPECT_FALSE(resolve_icon_url(root, "", "a%00b.png"));
  // Dot and dot-dot segments are dropped, not resolved: y stays in the list, where resolving would
  // give x and z.
  EXPECT_EQ(base_directory_segments("/x/./y/../z"), (std::vector<std::string>{"x", "y", "z"}));
  // Leading slashes are ignored and backslashes are turned into slashes.
  EXPECT_EQ(find_fallback_icon(root, "//assets\\app-icon.png"), "assets/app-icon.png");
}

TEST(MetadataText, TitleAndAuthorResolution) {
  // The order is the given option, the title found in the book, the folder name and then a fixed
  // text. A blank option counts as not given.
  EXPECT_EQ(resolve_book_title(" Opt\r\n ", "Found", "/x/y"), "Opt");
  EXPECT_EQ(resolve_book_title("   ", std::string("Found"), "/x/y"), "Found");
  // A trailing slash or dot does not hide the folder name.
  EXPECT_EQ(resolve_book_title(std::nullopt, std::nullopt, "/books/My Book/"), "My Book");
  EXPECT_EQ(resolve_book_title(std::nullopt, std::nullopt, "/books/My Book/."), "My Book");
  // These paths end in no usable name, and the last one is not valid UTF-8, so the fixed title is
  // used.
  EXPECT_EQ(resolve_book_title(std::nullopt, std::nullopt, "."), "ZEFT 电子书");
  EXPECT_EQ(resolve_book_title(std::nullopt, std::nullopt, "a/.."), "ZEFT 电子书");
  EXPECT_EQ(resolve_book_title(std::nullopt, std::nullopt, "/"), "ZEFT 电子书");
  EXPECT_EQ(resolve_book_title(std::nullopt, std::nullopt, "bad\xff"), "ZEFT 电子书");
  EXPECT_EQ(resolve_book_author(" A ", std::string("B")), "A");
  EXPECT_EQ(resolve_book_author(std::nullopt, std::string("B")), "B");
  // Unlike the title, an author has no default: with no source left the result is an empty string.
  EXPECT_EQ(resolve_book_author("\n", std::nullopt), "");
}
