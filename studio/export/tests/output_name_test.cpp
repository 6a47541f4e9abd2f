/*
 * Checks exact results of turning a book title into a file name, and of trimming and decoding raw
 * text. The title cases form one table: each input goes through sanitize_output_name alone, and a
 * mismatch prints that input.
 */
#include <gtest/gtest.h>

#include <string>

#include "studio/export/output_name.hpp"
#include "studio/export/text.hpp"

using studio::exporting::sanitize_output_name;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SanitizeOutputName, CleansTitles) {
  struct Case {
    std::string in, out;
  };
  // The length limit counts characters, not bytes: 100 three-byte characters come back as 60. In
  // the row with 59 letters and "._b" the result still ends in a dot, so trimming of the ends
  // happens before the cut.
  const Case cases[] = {
      {"", "qvbook"},
      {"_._", "qvbook"},
      {"..__ *?", "qvbook"},
      {"My Book", "My_Book"},
      {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"\x01tab\there\x7f", "tab_here"},
      {"x\xC2\x85y", "x_y"},         // C1 control U+0085
      {"x\xC2\xA0y", "x\xC2\xA0y"},  // U+00A0 stays
      {".hidden.", "hidden"},
      {"书名：第一卷", "书名：第一卷"},  // full-width colon is not forbidden
      {repeat("书", 100), repeat("书", 60)},
      {repeat("a", 59) + "._b", repeat("a", 59) + "."},
      // Bidirectional formatting is dropped; its neighbours stay.
      {"report\u202Efdp.exe", "reportfdp.exe"},
      {"\u2066a\u2067b\u2068c\u2069d\u200E\u200F\u061C", "abcd"},
      {"\u202A\u202B\u202C\u202Dx", "x"},
      {"\u200D\u2010\u202F\u2065\u206A\u061B", "\u200D\u2010\u202F\u2065\u206A\u061B"},
      {"\u202E", "qvbook"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_output_name(c.in), c.out) << c.in;
}

TEST(Text, TrimAndLossyDecode) {
  using namespace studio::text;
  EXPECT_EQ(trim_unicode_whitespace("\u3000 \t abc \n\u00a0"), "abc");
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // The lone \xff and the \xc3 without its continuation byte each become one U+FFFD, while "("
  // survives.
  EXPECT_EQ(decode_utf8_lossy("ok\xff\xc3("), "ok\xEF\xBF\xBD\xEF\xBF\xBD(");
  EXPECT_EQ(decode_utf8_lossy("\xE4\xB8"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode_utf8_lossy("中"), "中");
}

}  // namespace
