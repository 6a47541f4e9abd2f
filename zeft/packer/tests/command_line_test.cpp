/*
 * Checks how the packer's command line is parsed without starting the program. The helper passes a
 * list of arguments to parse_command_line with string streams in place of the standard ones, and
 * the tests then look at the parsed command, the exit status and both texts. An empty cli value
 * means there is nothing to run, and the exit status tells a served help request (0) from a usage
 * error (2).
 */
#include <gtest/gtest.h>

#include <sstream>

#include "zeft/packer/command_line.hpp"

using namespace zeft::packer;

namespace {

struct Run {
  ParsedCommandLine parsed;
  std::string out, err;
};

// The program name is inserted before the pointers are collected, since a later insertion could
// move the strings and leave argv dangling.
Run parse(std::vector<std::string> args) {
  args.insert(args.begin(), "zeft-packer");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Run r{parse_command_line(static_cast<int>(argv.size()), argv.data(), out, err), {}, {}};
  r.out = out.str();
  r.err = err.str();
  return r;
}

// Holds just the required options, so a case built with pack_with differs from a valid command
// only in what it adds.
const std::vector<std::string> kPack = {"pack", "--input", "in", "--runner", "r", "--output", "o"};

std::vector<std::string> pack_with(std::vector<std::string> extra) {
  auto args = kPack;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace

TEST(CommandLine, PackTakesValuesAndDefaults) {
  auto r = parse({"pack", "--input=in dir", "--runner", "r", "--output", "o"});
  ASSERT_TRUE(r.parsed.cli);
  const auto& p = std::get<PackCommand>(*r.parsed.cli);
  EXPECT_EQ(p.input, "in dir");
  EXPECT_EQ(p.runner, "r");
  EXPECT_EQ(p.output, "o");
  EXPECT_FALSE(p.title);
  EXPECT_FALSE(p.author);
  EXPECT_EQ(p.width, 1280u);
  EXPECT_EQ(p.height, 800u);

  // The parser keeps a blank title and a width of 100 as typed. Trimming and limiting happen
  // later: the flow test sees the same width stored as 640.
  r = parse(pack_with({"--title", "  ", "--author=A", "--width=100", "--height", "4294967295"}));
  ASSERT_TRUE(r.parsed.cli);
  const auto& q = std::get<PackCommand>(*r.parsed.cli);
  EXPECT_EQ(q.title, "  ");
  EXPECT_EQ(q.author, "A");
  EXPECT_EQ(q.width, 100u);
  EXPECT_EQ(q.height, 4294967295u);

  r = parse({"verify", "--book", "b.exe"});
  ASSERT_TRUE(r.parsed.cli);
  EXPECT_EQ(std::get<VerifyCommand>(*r.parsed.cli).book, "b.exe");
}

TEST(CommandLine, UsageErrorsExitWithTwoOnStandardError) {
  // 4294967296 is 2^32, one more than the type holds. Signs, blanks, hex and an empty value are
  // refused too, both in the joined and in the separate form.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"pack"},
      {"pack", "--input", "in", "--runner", "r"},
      {"verify"},
      {"unpack"},
      pack_with({"--width", "4294967296"}),
      pack_with({"--width=-1"}),
      pack_with({"--width", "-1"}),
      pack_with({"--width", "abc"}),
      pack_with({"--width", "0x10"}),
      pack_with({"--height", "+5"}),
      pack_with({"--height", " 5"}),
      pack_with({"--height="}),
      pack_with({"--bogus", "1"}),
      pack_with({"-i", "x"}),
      pack_with({"extra"}),
  };
  for (const auto& args : cases) {
    auto r = parse(args);
    // The joined arguments name the failing case in the test output.
    std::string line;
    for (const auto& a : args) line += a + " ";
    EXPECT_FALSE(r.parsed.cli) << line;
    EXPECT_EQ(r.parsed.exit_status, 2) << line;
    EXPECT_FALSE(r.err.empty()) << line;
    EXPECT_NE(r.err.find("Usage"), std::string::npos) << line << r.err;
    EXPECT_TRUE(r.out.empty()) << line;
  }
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  auto r = parse({"--version"});
  EXPECT_EQ(r.parsed.exit_status, 0);
  EXPECT_FALSE(r.parsed.cli);
  EXPECT_EQ(r.out, "zeft-packer 1.0.0\n");

  r = parse({"--help"});
  EXPECT_EQ(r.parsed.exit_status, 0);
  EXPECT_NE(r.out.find("ZEFT 加密电子书单文件打包器"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("将 QV-3dBook 导出的 html 目录打包为单一 EXE。"), std::string::npos);
  EXPECT_NE(r.out.find("验证成品 EXE 的加密包完整性；不会导出任何书籍资源。"), std::string::npos);

  r = parse({"pack", "--help"});
  EXPECT_EQ(r.parsed.exit_status, 0);
  for (const char* text : {"--input INPUT", "--runner RUNNER", "--output OUTPUT", "--title TITLE", "--author AUTHOR",
                           "--width WIDTH", "--height HEIGHT", "显式覆盖自动读取的 HTML/电子书配置标题。",
                           "显式覆盖自动读取的 HTML/电子书配置作者。", "1280", "800"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
  r = parse({"verify", "--help"});
  EXPECT_NE(r.out.find("--book BOOK"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.empty());
}

TEST(CommandLine, StrictUnsignedDecimal) {
  // Starting from 7 shows that parsing "0" really writes the result.
  std::uint32_t v = 7;
  EXPECT_TRUE(parse_strict_u32("0", v));
  EXPECT_EQ(v, 0u);
  // Leading zeros are accepted, so the limit is on the value and not on the number of digits.
  EXPECT_TRUE(parse_strict_u32("000000000004294967295", v));
  EXPECT_EQ(v, 4294967295u);
  // The last entry is an Arabic-Indic digit one: only ASCII digits count.
  for (const char* bad : {"", "4294967296", "99999999999999999999999", "-0", "+1", "1e3", "0x1", "1 ", "١"}) {
    EXPECT_FALSE(parse_strict_u32(bad, v)) << bad;
  }
}
