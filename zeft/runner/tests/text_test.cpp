/*
 * Pins the exact text produced by the title, script, error page and URL helpers. Each test calls
 * free functions on literals and shares no state with the others, so they can run in any order.
 * The URL tests are tables, where a new case is one more row.
 */
#include <gtest/gtest.h>

#include "error_page.hpp"
#include "titles.hpp"
#include "url.hpp"

namespace zeft::runner {
namespace {

TEST(Titles, Sanitize) {
  EXPECT_EQ(sanitize_page_title("  Book  "), "Book");
  // CR and LF each become one space and inner runs are not collapsed, hence two spaces.
  EXPECT_EQ(sanitize_page_title("one\r\ntwo"), "one  two");
  // Trimming and case folding come before the blank-page comparison.
  EXPECT_EQ(sanitize_page_title(" ABOUT:Blank "), std::nullopt);
  EXPECT_EQ(sanitize_page_title("about:blank"), std::nullopt);
  EXPECT_EQ(sanitize_page_title(" \n "), std::nullopt);
  std::string long_title;
  for (int i = 0; i < 300; ++i) long_title += "书";
  const auto cut = sanitize_page_title(long_title);
  ASSERT_TRUE(cut);
  // The cap counts characters, not bytes: 300 are cut to 256, each 3 bytes in UTF-8, giving 768.
  EXPECT_EQ(cut->size(), 256u * 3);
}

TEST(Titles, Generic) {
  EXPECT_TRUE(is_generic_title(" 电子书 "));
  EXPECT_TRUE(is_generic_title("ZEFT 电子书"));
  // The whole trimmed title must match; containing a generic name is not enough.
  EXPECT_FALSE(is_generic_title("我的电子书"));
}

TEST(Titles, FullscreenStateScript) {
  EXPECT_EQ(fullscreen_state_script(true, false),
            "window.__qvNativeFullscreenActive=true;window.dispatchEvent(new "
            "CustomEvent('qv-native-fullscreenchange',{detail:{active:true}}));");
  // The second argument appends the snippet that leaves document fullscreen, which the first
  // call's exact match shows is otherwise absent.
  const std::string leave = fullscreen_state_script(false, true);
  EXPECT_TRUE(leave.starts_with("window.__qvNativeFullscreenActive=false;"));
  EXPECT_TRUE(leave.ends_with(
      "if (document.fullscreenElement && document.exitFullscreen) { document.exitFullscreen().catch(() => {}); }"));
}

TEST(ErrorPage, EscapesAndKeepsStructure) {
  EXPECT_EQ(escape_html("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
  const std::string page = render_error_page("", "line1\n\nline3 <b>");
  EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  // Fixes the length of all markup before the heading text, so any edit to the page head or styles
  // shifts this number.
  EXPECT_EQ(page.find("<h1>") + 4, 427u);
  EXPECT_TRUE(page.ends_with("<h1></h1><p>line1\n\nline3 &lt;b&gt;</p></main>"));
}

TEST(Urls, AppUrlsAndEntryPages) {
  struct Case {
    const char* url;
    bool app;
    bool entry;
  };
  // Scheme, host and path decide the result; port, query and fragment are ignored. Host case folds
  // for https but not for zeft, so LOCALHOST fails there.
  const std::vector<Case> cases = {
      {"zeft://localhost/index.html", true, true},
      {"zeft://localhost/index.html/", true, true},
      {"http://zeft.localhost/index.html", true, true},
      {"https://ZEFT.localhost:8443/index.html?x#y", true, true},
      {"zeft://localhost/other.html", true, false},
      {"zeft://LOCALHOST/index.html", false, false},
      {"zeft://localhost.evil/index.html", false, false},
      {"https://example.com/index.html", false, false},
      {"file:///index.html", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_app_url(c.url), c.app) << c.url;
    EXPECT_EQ(is_entry_page(c.url), c.entry) << c.url;
  }
  EXPECT_TRUE(is_http_url("HTTPS://a.b/"));
  EXPECT_FALSE(is_http_url("ftp://a.b/"));
}

TEST(Urls, SerialiseLikeTheWeb) {
  // Existing escapes such as %20 are not encoded twice, and port 80 is dropped for http while 8443
  // stays.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"  https://Example.COM/a b?q=1 2#f g ", "https://example.com/a%20b?q=1%202#f%20g"},
      {"http://example.com", "http://example.com/"},
      {"http://example.com:80/x/../y/./z", "http://example.com/y/z"},
      {"https://user:pw@example.com:8443/", "https://user:pw@example.com:8443/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"zeft://localhost/a%20b", "zeft://localhost/a%20b"},
      {"HTTP:\\\\example.com\\a", "http://example.com/a"},
  };
  for (const auto& [in, out] : cases) {
    const auto url = parse_url(in);
    ASSERT_TRUE(url) << in;
    EXPECT_EQ(url->serialize(), out) << in;
  }
  // In order: no scheme, empty host, space in host, scheme starting with a digit, port above
  // 65535.
  for (const char* bad : {"//example.com", "http://", "http://exa mple.com/", "1http://a", "http://a:99999/"})
    EXPECT_FALSE(parse_url(bad)) << bad;
}

}  // namespace
}  // namespace zeft::runner
