/*
 * Parses small documents and checks which elements the selectors find, in what order, and what
 * text and attributes they report. The last test covers deep nesting and line breaks.
 */
#include <gtest/gtest.h>

#include "platform/html.hpp"

using platform::html::Document;

TEST(HtmlSelect, SimpleSelectorsInDocumentOrder) {
  const auto doc = Document::parse(R"(<!doctype html><html><head>
<title>First <b>bold</b> title</title>
<LINK REL="icon" HREF="a.png"><link rel="stylesheet">
<meta name="author" content="X"><meta content="no name">
</head><body><svg><title>svg title</title></svg>
<link rel="icon" href="b.png"><template><link rel="icon" href="t.png"></template></body></html>)");
  auto titles = doc.select("title");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].text(), "First <b>bold</b> title");  // title text is raw
  EXPECT_EQ(titles[1].text(), "svg title");
  auto links = doc.select("link[rel][href]");
  // The upper-case link counts because names are lowered. The stylesheet has no href, and the link
  // inside the template is not visited, which leaves two.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].attribute("href"), "a.png");
  EXPECT_EQ(links[0].attribute("rel"), "icon");
  EXPECT_EQ(links[1].attribute("href"), "b.png");
  EXPECT_EQ(links[0].tag_name(), "link");
  auto metas = doc.select("meta[name]");
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_FALSE(metas[0].attribute("missing"));
  // Two titles and the one meta element with a name.
  EXPECT_EQ(doc.select("title, meta[name]").size(), 3u);
  EXPECT_EQ(doc.select("*[content]").size(), 2u);
  // An unsupported combinator and an empty selector both select nothing.
  EXPECT_TRUE(doc.select("a > b").empty());
  EXPECT_TRUE(doc.select("").empty());
}

TEST(HtmlSelect, DeepNestingAndLineBreaks) {
  std::string deep;
  // The divs are never closed, so the title sits 1000 levels deep.
  for (int i = 0; i < 1000; ++i) deep += "<div>";
  deep += "<title>x</title>";
  EXPECT_EQ(Document::parse(deep).select("title").size(), 1u);
  // The HTML5 input stream turns CR LF into one line feed.
  EXPECT_EQ(Document::parse("<title>a  \r\nb</title>").select("title")[0].text(), "a  \nb");
}
