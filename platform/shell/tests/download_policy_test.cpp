/*
 * Checks two decisions about downloads: whether to ask the user or refuse, and which file name to
 * propose. The first depends on where the download comes from, whether the user clicked and
 * whether a dialog is already open. The second reduces a suggested name to one plain path
 * component of limited length. Both are tables of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "platform/shell/download_policy.hpp"

namespace platform::shell {
namespace {

TEST(DownloadPolicy, OnlyTheStudiosOwnOrAUsersDownloadIsOffered) {
  struct Case {
    const char* what;
    DownloadRequest request;
    DownloadAction expected;
  };
  // Each request lists, in order, whether the view is a studio view, the address, whether the user
  // clicked, and whether a dialog is open. Without a click, only a studio address in a studio view
  // leads to a question. The look-alike host begins with the studio's address, so a bare prefix
  // test would let it through. An open dialog refuses even a clicked studio blob.
  const Case cases[] = {
      {"studio blob in a studio view", {true, "blob:qv://localhost/5b1c", false, false}, DownloadAction::AskUser},
      {"studio page address", {true, "qv://localhost/export.zip", false, false}, DownloadAction::AskUser},
      {"book file at load", {true, "qv-asset://f626f6f6b/plain.txt", false, false}, DownloadAction::Refuse},
      {"book blob at load", {true, "blob:qv-asset://f626f6f6b/77aa", false, false}, DownloadAction::Refuse},
      {"opaque-origin blob at load", {true, "blob:null/77aa", false, false}, DownloadAction::Refuse},
      {"data address at load", {true, "data:text/plain,x", false, false}, DownloadAction::Refuse},
      {"look-alike host", {true, "blob:qv://localhost.evil/1", false, false}, DownloadAction::Refuse},
      {"studio address in a remote view", {false, "qv://localhost/x", false, false}, DownloadAction::Refuse},
      {"web page at load (link book)", {false, "https://example.com/a.pdf", false, false}, DownloadAction::Refuse},
      {"book file the user clicked", {true, "qv-asset://f626f6f6b/a.pdf", true, false}, DownloadAction::AskUser},
      {"web file the user clicked", {false, "https://example.com/a.pdf", true, false}, DownloadAction::AskUser},
      {"while a dialog is open", {true, "blob:qv://localhost/5b1c", true, true}, DownloadAction::Refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_download(c.request), c.expected) << c.what;
}

// Both slash kinds end a folder part, and leading dots go, so "../../.bashrc" becomes "bashrc".
// Control and text-direction characters are dropped, because U+202E would make "fdp.exe" read as
// "exe.pdf". Reserved characters and invalid bytes become underscores, and a name with nothing
// left becomes "download".
TEST(DownloadPolicy, ProposedNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain.txt", "plain.txt"},
      {"../../.bashrc", "bashrc"},
      {"..\\x.exe", "x.exe"},
      {".profile", "profile"},
      {"run-me.desktop", "run-me.desktop"},
      {"report\u202Efdp.exe", "reportfdp.exe"},
      {"\u2066a\u2067b\u2068c\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202Dd", "abcd"},
      {"tab\there\x7f\xc2\x85.txt", "tabhere.txt"},
      {"Report: 2024?.pdf", "Report_ 2024_.pdf"},
      {"bad\xff.txt", "bad_.txt"},
      {"书名.pdf", "书名.pdf"},
      {" . . ", "download"},
      {"", "download"},
      {"dir/", "download"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(download_file_name(in), out) << in;
  const std::string long_name = std::string(300, 'a') + ".txt";
  // The cut applies to the whole name, so the extension goes with the tail.
  EXPECT_EQ(download_file_name(long_name), std::string(180, 'a'));
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "书";
  // The limit counts characters, not bytes: 180 characters of three bytes each make 540 bytes.
  EXPECT_EQ(download_file_name(wide).size(), 180u * 3);
}

}  // namespace
}  // namespace platform::shell
