#include "studio/files/text.hpp"

#include <gtest/gtest.h>

namespace studio::files {
namespace {

TEST(Trim, DropsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  /a b  ", "/a b"},
      {"\u3000/书/路径\u3000", "/书/路径"},
      {"\t\n\v\f\r\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F x \u3000\u2003", "x"},
      {"\u200B x", "\u200B x"},  // zero width space is not white space
      {"", ""},
      {" \u3000 ", ""},
      {"a\xFF ", "a\xFF"},  // bad bytes stop nothing else
      {"\xE3\x80 ", "\xE3\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(DisplayForm, ReplacesWhatIsNotUtf8) {
  EXPECT_EQ(display_form("/home/u/书.pdf"), "/home/u/书.pdf");
  EXPECT_EQ(display_form("/a\xFF\xC3/b"), "/a\uFFFD\uFFFD/b");
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
  EXPECT_TRUE(is_valid_utf8("é书😀"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));  // overlong '/'
}

}  // namespace
}  // namespace studio::files
