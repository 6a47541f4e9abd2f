/*
 * Checks which page messages, addresses and load signals become runner events and which are
 * dropped. Posted events are collected in a vector in posting order, so a test can compare both
 * content and order. The sender's address matters as much as the text: a message that counts from
 * the book's pages gives nothing from elsewhere. The navigation test calls the policy directly and
 * changes its online flag part-way.
 */
#include <gtest/gtest.h>

#include "page_bridge.hpp"

namespace zeft::runner {
namespace {

// The callback holds the local vector by reference, so it must not be called after this function
// returns.
std::vector<RunnerEvent> dispatch(std::string_view sender, std::string_view text) {
  std::vector<RunnerEvent> events;
  dispatch_ipc_message([&events](RunnerEvent e) { events.push_back(std::move(e)); }, sender, text);
  return events;
}

TEST(PageBridge, FixedMessages) {
  using V = std::vector<RunnerEvent>;
  // Book-ready needs the entry page itself, on either form of the book's origin; a trailing '/' is
  // tolerated, another page is not.
  EXPECT_EQ(dispatch("zeft://localhost/index.html", "zeft:book-ready"), V{event::BookReady{}});
  EXPECT_EQ(dispatch("https://zeft.localhost/index.html", "zeft:book-ready"), V{event::BookReady{}});
  EXPECT_EQ(dispatch("zeft://localhost/index.html/", "zeft:book-ready"), V{event::BookReady{}});
  EXPECT_EQ(dispatch("zeft://localhost/other.html", "zeft:book-ready"), V{});
  // Full-screen messages are taken from other book pages too.
  EXPECT_EQ(dispatch("zeft://localhost/a.html", "zeft:set-fullscreen:on"), V{event::SetFullscreen{true}});
  EXPECT_EQ(dispatch("zeft://localhost/a.html", "zeft:set-fullscreen:off"), V{event::SetFullscreen{false}});
  EXPECT_EQ(dispatch("zeft://localhost/a.html", "zeft:page-fullscreen:on"), V{event::PageFullscreen{true}});
  EXPECT_EQ(dispatch("zeft://localhost/a.html", "zeft:page-fullscreen:off"), V{event::PageFullscreen{false}});
  // The text must match exactly: a trailing space or line feed makes it unknown.
  EXPECT_EQ(dispatch("zeft://localhost/a.html", "zeft:set-fullscreen:on "), V{});
  EXPECT_EQ(dispatch("zeft://localhost/a.html", "zeft:set-fullscreen:on\n"), V{});
  EXPECT_EQ(dispatch("https://example.com/index.html", "zeft:set-fullscreen:on"), V{});
  EXPECT_EQ(dispatch("https://example.com/", R"({"type":"zeft-open-external","url":"https://a.b/"})"), V{});
}

TEST(PageBridge, JsonRequests) {
  using V = std::vector<RunnerEvent>;
  const std::string app = "zeft://localhost/index.html";
  EXPECT_EQ(dispatch(app, R"({"type":"zeft-open-external","url":"https://a.b/"})"),
            V{event::OpenExternal{"https://a.b/"}});
  // Key order, outer white space and extra nested members do not matter.
  EXPECT_EQ(dispatch(app, R"( {"url":"https://a.b/","type":"zeft-open-online","extra":[1,{"x":2}]} )"),
            V{event::OpenOnline{"https://a.b/"}});
  const V download{event::Download{{"zeft://localhost/assets/downloads/a.pdf", "a.pdf"}}};
  EXPECT_EQ(
      dispatch(
          app,
          R"({"type":"zeft-download","url":"zeft://localhost/assets/downloads/a.pdf","fileName":"a.pdf","mimeType":"application/pdf"})"),
      download);
  // The object is one level and the 127 arrays make 128, the deepest accepted; one more '[' gives
  // 129 and is dropped. Depth counts inside the ignored member "x" too.
  std::string deep = R"({"type":"zeft-open-external","url":"u","x":)";
  for (int i = 0; i < 127; ++i) deep += "[";
  std::string closing(127, ']');
  EXPECT_EQ(dispatch(app, deep + closing + "}").size(), 1u);  // 128 levels in all
  EXPECT_EQ(dispatch(app, deep + "[" + closing + "]}").size(), 0u);
}

TEST(PageBridge, InvalidRequestsAreDropped) {
  // Covers wrong types, missing and repeated keys, an unknown type, JSON that is no object and
  // text after the object. A repeated key is refused even when both values are equal, as with
  // "type" here.
  for (const char* text : {
           R"({"type":"zeft-open-external","url":5})",
           R"({"type":"zeft-open-external"})",
           R"({"type":"zeft-open-external","url":"a","url":"b"})",
           R"({"type":"zeft-open-external","type":"zeft-open-external","url":"a"})",
           R"({"type":"zeft-download","url":"a"})",
           R"({"type":"zeft-download","url":"a","fileName":null})",
           R"({"type":"zeft-unknown","url":"a"})",
           R"({"type":7,"url":"a"})",
           R"(["zeft-open-external"])",
           R"("zeft:book-ready")",
           R"({"type":"zeft-open-external","url":"a"} x)",
           R"({"type":"zeft-open-external","url":"a"}{})",
           "not json",
           "",
       }) {
    EXPECT_FALSE(parse_ipc_request(text)) << text;
  }
}

TEST(PageBridge, NavigationPolicy) {
  std::atomic<bool> online{false};
  EXPECT_EQ(navigation_policy(online, "zeft://localhost/x.html"), NavigationDecision::Allow);
  EXPECT_EQ(navigation_policy(online, "about:blank"), NavigationDecision::Allow);
  EXPECT_EQ(navigation_policy(online, "about:blank#x"), NavigationDecision::Deny);
  EXPECT_EQ(navigation_policy(online, "file:///etc/passwd"), NavigationDecision::Deny);
  EXPECT_EQ(navigation_policy(online, "https://example.com/"), NavigationDecision::Deny);
  // Blob addresses: only those the book's own pages made.
  for (const char* url : {"blob:zeft://localhost/3f2a9c1e-0b7d-4e55-9a61-2c8d7e4f1b00",
                          "blob:http://zeft.localhost/3f2a9c1e-0b7d-4e55-9a61-2c8d7e4f1b00"}) {
    EXPECT_EQ(navigation_policy(online, url), NavigationDecision::Allow) << url;
  }
  // Other origins, the "null" origin, an empty address and a scheme that merely begins with "blob"
  // are denied.
  for (const char* url : {"blob:https://example.com/3f2a9c1e", "blob:null/3f2a9c1e", "blob:file:///etc/passwd",
                          "blob:zeft://evil/3f2a9c1e", "blob:", "blobzeft://localhost/x"}) {
    EXPECT_EQ(navigation_policy(online, url), NavigationDecision::Deny) << url;
  }
  // Online mode admits http and https pages, while file and foreign blob addresses stay denied.
  online = true;
  EXPECT_EQ(navigation_policy(online, "https://example.com/"), NavigationDecision::Allow);
  EXPECT_EQ(navigation_policy(online, "http://example.com/"), NavigationDecision::Allow);
  EXPECT_EQ(navigation_policy(online, "file:///etc/passwd"), NavigationDecision::Deny);
  EXPECT_EQ(navigation_policy(online, "blob:https://example.com/3f2a9c1e"), NavigationDecision::Deny);
}

TEST(PageBridge, LoadAndTitleSignals) {
  std::vector<RunnerEvent> events;
  const EventPoster post = [&events](RunnerEvent e) { events.push_back(std::move(e)); };
  on_page_load(post, LoadPhase::Started, "zeft://localhost/index.html");
  on_page_load(post, LoadPhase::Finished, "https://example.com/");
  EXPECT_TRUE(events.empty());
  // Unlike the book-ready message, a finished load counts on a book page other than the entry
  // page.
  on_page_load(post, LoadPhase::Finished, "zeft://localhost/other.html");
  // A blank page's title posts nothing, and " Book\n" arrives trimmed.
  on_title_changed(post, "about:blank");
  on_title_changed(post, " Book\n");
  EXPECT_EQ(events, (std::vector<RunnerEvent>{event::BookReady{}, event::TitleChanged{"Book"}}));
}

}  // namespace
}  // namespace zeft::runner
