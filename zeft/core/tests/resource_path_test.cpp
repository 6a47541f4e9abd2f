/*
 * Runs two tables of resource paths through the validator and the normalizer. The first table
 * checks a path exactly as given and expects refusal to carry the offending path in the error. The
 * second expects a rewritten path or an UnsafePath error. The rows are independent of each other.
 */
#include <gtest/gtest.h>

#include "zeft/resource_path.hpp"

namespace zeft {
namespace {

TEST(ResourcePath, ValidationTable) {
  struct Case {
    std::string path;
    bool ok;
  };
  // Lengths 4096 and 4097 pin both sides of the limit. Dots are refused only as a whole segment,
  // so "..hidden/x..y" passes. The NUL row needs its explicit length 3, or the string would end at
  // "a" and be valid.
  const std::vector<Case> cases = {
      {"index.html", true},
      {"assets/book-config.js", true},
      {"a\\b.png", true},  // a backslash is an ordinary character here
      {"..hidden/x..y", true},
      {std::string(4096, 'a'), true},
      {"", false},
      {std::string(4097, 'a'), false},
      {"./index.html", false},
      {"a/./b", false},
      {"a/../b", false},
      {"..", false},
      {"a//b", false},
      {"/index.html", false},
      {"assets/", false},
      {"C:/book/index.html", false},
      {"a/b:c", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    auto r = validate_resource_path(c.path);
    EXPECT_EQ(r.has_value(), c.ok) << c.path.substr(0, 40);
    if (!c.ok) {
      EXPECT_EQ(r.error(), PackageError::unsafe_path(c.path));
      EXPECT_EQ(r.error().message(), "unsafe input path: " + c.path);
    }
  }
}

TEST(ResourcePath, NormalizationTable) {
  struct Case {
    std::string in;
    std::string out;  // empty: fails
  };
  // Leading slashes go first, then backslashes turn into slashes, then the result is validated:
  // "/assets\\img\\p1.png" loses its slash and becomes "assets/img/p1.png", while "/" shrinks to
  // an empty path and fails.
  const std::vector<Case> cases = {
      {"index.html", "index.html"},
      {"/index.html", "index.html"},
      {"///index.html", "index.html"},
      {"assets\\book-config.js", "assets/book-config.js"},
      {"/assets\\img\\p1.png", "assets/img/p1.png"},
      {"\\index.html", ""},  // becomes a leading '/' after the removal step
      {"assets\\..\\index.html", ""},
      {"a//b", ""},
      {"/", ""},
      {"", ""},
      {"c:\\x", ""},
  };
  for (const Case& c : cases) {
    auto r = normalize_resource_path(c.in);
    if (c.out.empty()) {
      ASSERT_FALSE(r.has_value()) << c.in;
      EXPECT_EQ(r.error().kind, PackageErrorKind::UnsafePath);
    } else {
      ASSERT_TRUE(r.has_value()) << c.in;
      EXPECT_EQ(*r, c.out);
    }
  }
}

}  // namespace
}  // namespace zeft
