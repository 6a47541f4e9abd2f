/*
 * Checks the message that carries a working folder and command line as one tagged byte string.
 * Encoding joins the folder and arguments with bars and adds a closing NUL; decoding reverses
 * this, and yields nothing for a foreign tag. Bytes that are not UTF-8 are replaced, not refused.
 */
#include <gtest/gtest.h>

#include "platform/shell/handoff.hpp"

namespace platform::shell {
namespace {

std::optional<Handoff> decode_text(std::string_view text, std::uint32_t tag = kHandoffTag) {
  return decode_handoff(tag, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Handoff, EncodesFolderThenArgumentsWithOneNul) {
  auto bytes = encode_handoff({"/home/u", {"/usr/bin/qv-daverazez", "a.vylx", "b c.vylx"}});
  const std::string text(bytes.begin(), bytes.end());
  // The length is given because the closing NUL counts: 45 bytes of text plus one.
  EXPECT_EQ(text, std::string("/home/u|/usr/bin/qv-daverazez|a.vylx|b c.vylx\0", 46));
  auto back = decode_handoff(kHandoffTag, bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->working_dir, "/home/u");
  EXPECT_EQ(back->args, (std::vector<std::string>{"/usr/bin/qv-daverazez", "a.vylx", "b c.vylx"}));
}

TEST(Handoff, OtherTagIsIgnored) { EXPECT_FALSE(decode_text("cwd|prog", 1543)); }

TEST(Handoff, BarSplitsAndTextEndsAtFirstNul) {
  // The explicit 26 keeps the bytes after the NUL in the input, so the test shows they are
  // ignored. Bars are not escaped, so an argument "a|b.vylx" arrives as two.
  auto h = decode_text(std::string_view("cwd|prog|a|b.vylx\0|ignored", 26));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->args, (std::vector<std::string>{"prog", "a", "b.vylx"}));
  // An empty text is still a valid message, with an empty folder and no arguments.
  auto empty = decode_text("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->working_dir, "");
  EXPECT_TRUE(empty->args.empty());
  auto trailing = decode_text("|p|");
  EXPECT_EQ(trailing->args, (std::vector<std::string>{"p", ""}));
}

TEST(Handoff, InvalidUtf8BecomesReplacementCharacters) {
  // FF and FE can start no character, so each gets its own replacement. The final E4 B8 is one
  // unfinished character and gets a single one.
  auto h = decode_text("cwd|prog|\xff\xfe.vylx|\xe4\xb8\xad.vylx|\xe4\xb8");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->args[1], "\xEF\xBF\xBD\xEF\xBF\xBD.vylx");
  EXPECT_EQ(h->args[2], "\xe4\xb8\xad.vylx");
  EXPECT_EQ(h->args[3], "\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is not UTF-8
}

}  // namespace
}  // namespace platform::shell
