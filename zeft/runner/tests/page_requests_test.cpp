/*
 * Checks the rules for what a page may ask the reader to do: open a link outside, open an online
 * book, or save an attachment. Addresses are cleaned and judged first, and only an accepted one
 * reaches the opener or the save step, which the tests replace with callbacks that record their
 * input. The error texts are compared as well, since they tell which rule refused a request.
 * Saving is followed to the end with real files in a temporary folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fake_source.hpp"
#include "page_requests.hpp"
#include "platform/paths.hpp"

namespace zeft::runner {
namespace {

TEST(Links, ExternalLinkRules) {
  std::vector<std::string> opened;
  const auto open = [&opened](const std::string& uri) -> Outcome {
    opened.push_back(uri);
    return {};
  };
  // Blanks around the address are trimmed, the host is lowercased and the inner space becomes %20.
  // The opener sees this cleaned form and not the text the page sent.
  EXPECT_TRUE(open_external_link("  https://Example.com/a b  ", open));
  EXPECT_TRUE(open_external_link("mailto:me@example.com", open));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a%20b", "mailto:me@example.com"}));
  EXPECT_EQ(open_external_link("   ", open).error(), "链接地址为空。");
  EXPECT_EQ(open_external_link("/relative", open).error(), "链接地址无效。");
  EXPECT_EQ(open_external_link("file:///etc/passwd", open).error(),
            "为安全起见，仅允许打开 http、https 或 mailto 链接。");
  EXPECT_EQ(open_external_link("javascript:alert(1)", open).error(),
            "为安全起见，仅允许打开 http、https 或 mailto 链接。");
  const auto failing = [](const std::string&) -> Outcome { return std::unexpected("no opener"); };
  EXPECT_EQ(open_external_link("https://a.b/", failing).error(), "调用系统默认浏览器失败：no opener");
  // Still two: none of the refused links reached the opener.
  EXPECT_EQ(opened.size(), 2u);

  // A mail link keeps only its address, subject and body.
  struct MailCase {
    std::string given, opened;
  };
  // Field names match without regard to case but keep their spelling, and escapes such as %20 pass
  // through undecoded. The question mark goes as well when no field is left.
  const std::vector<MailCase> mails = {
      {"mailto:me@example.com?attach=/home/u/.ssh/id_rsa", "mailto:me@example.com"},
      {"mailto:me@example.com?subject=Hi%20there&attachment=%2Fetc%2Fshadow&body=Text&cc=x@y.z",
       "mailto:me@example.com?subject=Hi%20there&body=Text"},
      {"mailto:me@example.com?SUBJECT=a&Body=b#frag", "mailto:me@example.com?SUBJECT=a&Body=b"},
  };
  for (const MailCase& m : mails) {
    opened.clear();
    EXPECT_TRUE(open_external_link(m.given, open)) << m.given;
    EXPECT_EQ(opened, std::vector<std::string>{m.opened}) << m.given;
  }
}

// Narrower than the external rule: ftp is refused here too, and the message names only http and
// https.
TEST(Links, OnlineBookRules) {
  EXPECT_EQ(open_online_url(" https://a.b/x ").value(), "https://a.b/x");
  EXPECT_EQ(open_online_url("").error(), "在线书刊地址为空。");
  EXPECT_EQ(open_online_url("::").error(), "在线书刊地址无效。");
  EXPECT_EQ(open_online_url("ftp://a.b/").error(), "仅允许在阅读器内打开 http 或 https 地址。");
}

// The path is percent-decoded before it is judged, so %2E%2E counts as ".." and %5C as a
// separator. Extra plain slashes at the front are dropped, while an encoded one is refused. Query
// and fragment do not count. The folder alone is not a file, and "assets/download/" fails because
// the whole folder name must match.
TEST(Attachments, PathRules) {
  const std::string outside = "附件路径不在允许的下载目录中。";
  EXPECT_EQ(attachment_path("zeft://localhost/assets/downloads/a.pdf").value(), "assets/downloads/a.pdf");
  EXPECT_EQ(attachment_path("zeft://localhost//assets/downloads/sub/a%20b.pdf?x#y").value(),
            "assets/downloads/sub/a b.pdf");
  EXPECT_EQ(attachment_path("zeft://localhost/assets%5Cdownloads%5Ca.pdf").value(), "assets/downloads/a.pdf");
  EXPECT_EQ(attachment_path("zeft://localhost/assets/downloads/").error(), outside);
  EXPECT_EQ(attachment_path("zeft://localhost/assets/downloads/%2E%2E/x").error(), outside);
  EXPECT_EQ(attachment_path("zeft://localhost/assets/download/a.pdf").error(), outside);
  EXPECT_EQ(attachment_path("zeft://localhost/%2Fassets/downloads/a.pdf").error(), outside);
  EXPECT_EQ(attachment_path("zeft://localhost/assets/downloads/a%FF.pdf").error(), "附件路径不是有效的 UTF-8。");
  EXPECT_EQ(attachment_path("https://example.com/assets/downloads/a.pdf").error(), "附件不属于当前电子书。");
  EXPECT_EQ(attachment_path("no url").error(), "附件地址无效。");
}

// Only the part after the last slash or backslash of the suggested name is used. When that part is
// empty or "..", the name comes from the resource path; when a name is there but only dots and
// blanks, the result is "download".
TEST(Attachments, FileNames) {
  const std::string path = "assets/downloads/a.pdf";
  EXPECT_EQ(attachment_file_name(path, "Report: 2024?.pdf"), "Report_ 2024_.pdf");
  EXPECT_EQ(attachment_file_name(path, "..\\..\\x.exe"), "x.exe");
  EXPECT_EQ(attachment_file_name(path, ""), "a.pdf");
  EXPECT_EQ(attachment_file_name(path, "dir/.."), "a.pdf");
  EXPECT_EQ(attachment_file_name(path, " . . "), "download");
  // The literal is split after \x01 because a hex escape takes in all hex digits that follow, and
  // "b" is one.
  EXPECT_EQ(attachment_file_name(path,
                                 "a\x01"
                                 "b|c*.txt"),
            "a_b_c_.txt");
  // Bidirectional and other format controls are removed, not shown.
  EXPECT_EQ(attachment_file_name(path, "invoice\u202Efdp.exe"), "invoicefdp.exe");
  EXPECT_EQ(attachment_file_name(path, "\u2066a\u200Bb\uFEFF\u2069.txt\u200F"), "ab.txt");
  // The letters alone remain: the dot and blank right after them must not end up as the tail of
  // the shortened name.
  const std::string long_name = std::string(179, 'n') + ". .pdf" + std::string(100, 'x');
  EXPECT_EQ(attachment_file_name(path, long_name), std::string(179, 'n'));
}

TEST(Attachments, SaveWritesThroughDialogAndNeverLeavesPartialFiles) {
  auto source = std::make_shared<testing::FakeSource>();
  source->add("assets/downloads/a.pdf", 300, "application/pdf");
  SharedCache cache(source, 1 << 20);
  const auto dir = platform::make_temp_dir("runner-attach-");
  ASSERT_TRUE(dir);
  std::vector<SaveDialogRequest> asked;
  // The dialog callback captures this by reference, so assigning a new value steers the next save.
  std::optional<std::filesystem::path> answer = *dir / "out.pdf";
  const AttachmentSystem system{[&](const SaveDialogRequest& r) {
    asked.push_back(r);
    return answer;
  }};
  ASSERT_TRUE(save_attachment(cache, {"zeft://localhost/assets/downloads/a.pdf", "Report: 2024?.pdf"}, system));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "保存附件");
  EXPECT_EQ(asked[0].proposed_name, "Report_ 2024_.pdf");
  EXPECT_EQ(asked[0].extension, "pdf");
  std::ifstream in(*dir / "out.pdf", std::ios::binary);
  const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(written, source->files["assets/downloads/a.pdf"].bytes);

  answer = std::nullopt;  // cancelled: success, nothing written
  EXPECT_TRUE(save_attachment(cache, {"zeft://localhost/assets/downloads/a.pdf", "b.pdf"}, system));

  answer = *dir / "missing-folder" / "x.pdf";
  const auto failed = save_attachment(cache, {"zeft://localhost/assets/downloads/a.pdf", "x"}, system);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("写入附件失败（" + answer->string() + "）："));

  // The dialog answer still points into the folder that does not exist. Getting the read error and
  // not the write error shows that the resource is read before the file is written.
  const auto missing = save_attachment(cache, {"zeft://localhost/assets/downloads/none.pdf", "x"}, system);
  EXPECT_EQ(missing.error(), "读取电子书附件失败：invalid ZEFT package: resource not found: assets/downloads/none.pdf");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(*dir)) ++files;
  EXPECT_EQ(files, 1u);  // only out.pdf; no partial files
  std::filesystem::remove_all(*dir);
}

}  // namespace
}  // namespace zeft::runner
