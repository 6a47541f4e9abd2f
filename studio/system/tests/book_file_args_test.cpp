/*
 * Pins down which command-line arguments count as book files and how pending paths are queued. The
 * first two tests cover book_file_path for one argument and book_file_arguments for a whole
 * command line; the last covers PendingOpenFiles alone.
 */
#include <gtest/gtest.h>

#include "studio/system/book_file_args.hpp"

namespace studio {
namespace {

// The extension matches in any ASCII case, but the returned path keeps its spelling. Leading
// quotes are dropped, a trailing one is not.
TEST(BookFileArgs, FilterTable) {
  struct Case {
    std::string arg;
    std::optional<std::string> path;
  } cases[] = {
      {"C:\\Books\\A.VYLX", "C:\\Books\\A.VYLX"},
      {"  C:\\b.vylx  ", "C:\\b.vylx"},
      {"\xE3\x80\x80/b.vylx\t\n", "/b.vylx"},  // ideographic space and ASCII controls
      {"-x.vylx", std::nullopt},
      {"--open", std::nullopt},
      {"a.vyl", std::nullopt},
      {"book.vylx.bak", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\"C:\\b.vylx", "C:\\b.vylx"},
      {"\"C:\\b.vylx\"", std::nullopt},  // ends in a quote: fails the extension test
      {".vylx", ".vylx"},
      {"vylx", std::nullopt},
      {"\"\"\".vylx", ".vylx"},
      {"a.ViLx", std::nullopt},
      {"rel/Share.VyLx", "rel/Share.VyLx"},
      {"\xff\xfe.vylx", std::nullopt},  // not valid Unicode: skipped
  };
  for (const auto& c : cases) EXPECT_EQ(book_file_path(c.arg), c.path) << c.arg;
}

// The first argument is skipped although it ends in .vylx.
TEST(BookFileArgs, SkipsTheProgramPathAndKeepsOrderAndDuplicates) {
  const std::vector<std::string> args{"/usr/bin/x.vylx", "a.vylx", "--flag", "\xff.vylx", "b.vylx", "a.vylx"};
  EXPECT_EQ(book_file_arguments(args), (std::vector<std::string>{"a.vylx", "b.vylx", "a.vylx"}));
  EXPECT_TRUE(book_file_arguments(std::vector<std::string>{}).empty());
}

// Separate appends accumulate in order, and repeated paths stay.
TEST(PendingOpenFiles, TakeEmptiesTheList) {
  PendingOpenFiles pending;
  pending.append({"/a.vylx"});
  pending.append({"/b.vylx", "/a.vylx"});
  EXPECT_EQ(pending.take_all(), (std::vector<std::string>{"/a.vylx", "/b.vylx", "/a.vylx"}));
  EXPECT_TRUE(pending.take_all().empty());
}

}  // namespace
}  // namespace studio
