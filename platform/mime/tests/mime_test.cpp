/*
 * Checks the extension lookup with a table of paths, covering mixed case, a dot in a folder name,
 * an unknown extension and an empty path.
 */
#include "platform/mime.hpp"

#include <gtest/gtest.h>

TEST(Mime, TypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  for (const Case& c : {
           Case{"/index.html", "text/html; charset=utf-8"},
           Case{"/a/b.MJS", "text/javascript; charset=utf-8"},
           Case{"/f/a.WOFF2", "font/woff2"},
           Case{"/music/x.wav", "audio/wav"},
           Case{"/f.d/noext", "application/octet-stream"},
           Case{"/f/a.unknown", "application/octet-stream"},
           Case{"", "application/octet-stream"},
       }) {
    // The path is printed on failure to identify the row.
    EXPECT_STREQ(platform::content_type_for_path(c.path), c.type) << c.path;
  }
}
