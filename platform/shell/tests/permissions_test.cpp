/*
 * Checks which senders may invoke commands, emit events and run window operations, and which
 * addresses a view may open. The sender constants are shared by the tests and mostly vary one
 * property of the main page at a time, so a refusal points to the rule behind it. Operations work
 * from a list of permitted names, and navigation is judged by address and a flag.
 */
#include <gtest/gtest.h>

#include "platform/shell/permissions.hpp"

namespace platform::shell {
namespace {

const Sender kMain{"main", "qv://localhost/index.html", true};
const Sender kStudioChild{"preview", "qv://localhost/qv-3dbook-runtime/preview-host/index.html", true};
// Differs from kMain only in the last flag, so its refusal shows that the right label and address
// are not enough.
const Sender kForgedToken{"main", "qv://localhost/index.html", false};
const Sender kRemoteMain{"main", "https://example.com/", false};
const Sender kLookalike{"main", "qv://localhost.evil/index.html", true};
const Sender kReader{"online-reader-1", "https://books.example.com/x", false};
// Differs from kMain only in its label. It is refused invocation despite a studio address and a
// true flag, so the label has to count as well.
const Sender kReaderOnStudio{"online-reader-2", "qv://localhost/index.html", true};
const Sender kNotice{"ad-notification", "https://ads.example.com/", false};

TEST(Permissions, OnlyStudioPagesInvoke) {
  EXPECT_TRUE(may_invoke(kMain));
  EXPECT_TRUE(may_invoke(kStudioChild));
  for (const auto& s : {kForgedToken, kRemoteMain, kLookalike, kReader, kReaderOnStudio, kNotice}) {
    EXPECT_FALSE(may_invoke(s)) << s.label << " " << s.uri;
  }
}

// Reader views get this one event by label, whatever page they show. The notice view does not get
// it, and the main label gives no right to emit once its page is remote.
TEST(Permissions, ReaderViewsEmitOnlyTheMediaState) {
  EXPECT_TRUE(may_emit(kReader, "qv-reader-media-state"));
  EXPECT_TRUE(may_emit(kReaderOnStudio, "qv-reader-media-state"));
  EXPECT_FALSE(may_emit(kReader, "qv-open-file-paths"));
  EXPECT_FALSE(may_emit(kNotice, "qv-reader-media-state"));
  EXPECT_FALSE(may_emit(kRemoteMain, "anything"));
  EXPECT_TRUE(may_emit(kMain, "anything"));
}

TEST(Permissions, OperationTable) {
  for (const char* op : {"window.minimize", "window.maximize", "window.unmaximize", "window.setFullscreen",
                         "window.setTitle", "window.startDragging", "window.close", "window.destroy", "webview.create",
                         "webview.setSize", "webview.close", "dialog.open", "dialog.save"}) {
    EXPECT_TRUE(may_operate(kMain, op)) << op;
    EXPECT_FALSE(may_operate(kRemoteMain, op)) << op;
    EXPECT_FALSE(may_operate(kReader, op)) << op;
  }
  // These are refused even to the main page. The made-up last name shows that an operation is
  // denied unless it is listed, so a new one must be added to the permissions as well as to its
  // handler.
  for (const char* op : {"window.setSize", "window.setPosition", "window.setDecorations", "window.show", "window.hide",
                         "window.startResizeDragging", "dialog.confirm", "dialog.ask", "nonsense"}) {
    EXPECT_FALSE(may_operate(kMain, op)) << op;
  }
}

// With a true first argument only web addresses pass; with false, studio pages pass too, but local
// files still do not. Schemes are compared without regard to case, as HTTP and FILE show.
TEST(Permissions, Navigation) {
  EXPECT_TRUE(navigation_allowed(true, "https://a.example/"));
  EXPECT_TRUE(navigation_allowed(true, "HTTP://a.example/"));
  EXPECT_FALSE(navigation_allowed(true, "qv://localhost/index.html"));
  EXPECT_FALSE(navigation_allowed(true, "qv-asset://localhost/%2Fetc%2Fpasswd"));
  EXPECT_FALSE(navigation_allowed(true, "file:///etc/passwd"));
  EXPECT_FALSE(navigation_allowed(true, "javascript:alert(1)"));
  EXPECT_TRUE(navigation_allowed(false, "qv://localhost/index.html"));
  EXPECT_FALSE(navigation_allowed(false, "FILE:///etc/passwd"));
}

}  // namespace
}  // namespace platform::shell
