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

TEST(Base64, DecodesStandardPaddedTextAndDescribesFaults) {
    struct Case {
        std::string in;
        std::optional<std::string> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"", "", ""},
        {"aGk=", "hi", ""},
        {"aGVsbG8gd29ybGQ=", "hello world", ""},
        {"+/+/", "\xFB\xFF\xBF", ""},
        {"aGk", std::nullopt, "Invalid padding."},
        {"aGVsbG8=====", std::nullopt, "Invalid symbol 61, offset 7."},
        {"a", std::nullopt, "Invalid input length."},
        {"a!==", std::nullopt, "Invalid symbol 33, offset 1."},
        {"aG k=", std::nullopt, "Invalid symbol 32, offset 2."},
        {"aGl=", std::nullopt, "Invalid last symbol 108, offset 2."},
        {"aGk=aGk=", std::nullopt, "Invalid symbol 61, offset 3."},
    };
    for (const auto& c : cases) {
        auto r = decode_base64(c.in);
        if (c.bytes) {
            ASSERT_TRUE(r) << c.in << ": " << r.error();
            EXPECT_EQ(std::string(r->begin(), r->end()), *c.bytes);
        } else {
            ASSERT_FALSE(r) << c.in;
            EXPECT_EQ(r.error(), c.error) << c.in;
        }
    }
}

}  // namespace
}  // namespace studio::files
