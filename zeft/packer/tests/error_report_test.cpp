/*
 * Pins the exact text printed for a PackerError and the way wrap builds up its chain of causes.
 */
#include <gtest/gtest.h>

#include "zeft/packer/error_report.hpp"

using zeft::packer::format_error_report;
using zeft::packer::PackerError;

TEST(ErrorReport, LayoutByNumberOfCauses) {
  EXPECT_EQ(format_error_report({"打包电子书失败", {}}), "Error: 打包电子书失败\n");
  EXPECT_EQ(format_error_report({"无法打开 ZEFT 电子书", {"invalid ZEFT package: footer magic not found"}}),
            "Error: 无法打开 ZEFT 电子书\n\nCaused by:\n    invalid ZEFT package: footer magic not found\n");
  // Several causes are numbered from 0, and further lines of a cause are indented to line up
  // behind its number. A single cause gets no number.
  EXPECT_EQ(format_error_report({"outer", {"first\nsecond line", "b", "c"}}),
            "Error: outer\n\nCaused by:\n    0: first\n       second line\n    1: b\n    2: c\n");
  EXPECT_EQ(format_error_report({"outer", {"one\ntwo"}}), "Error: outer\n\nCaused by:\n    one\n    two\n");
}

// The old message becomes the first cause, ahead of the causes it already had.
TEST(ErrorReport, WrapPutsTheOldMessageFirst) {
  const PackerError inner{"无法创建临时 Runner：/tmp/x", {"No such file or directory"}};
  const auto outer = inner.wrap("写入电子书 EXE 图标失败");
  EXPECT_EQ(outer.message, "写入电子书 EXE 图标失败");
  EXPECT_EQ(outer.causes, (std::vector<std::string>{"无法创建临时 Runner：/tmp/x", "No such file or directory"}));
}
