#pragma once
// Parsed HTML5 documents and element selection by simple CSS selectors.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::html {

class Document;

// A view of one element; valid while its Document lives.
class Element {
 public:
  std::string tag_name() const;  // lower case
  std::optional<std::string_view> attribute(std::string_view name) const;
  // The concatenated text of all descendant text nodes, in document order.
  std::string text() const;

 private:
  friend class Document;
  explicit Element(const void* node) : node_(node) {}
  const void* node_;
};

class Document {
 public:
  // HTML5 tree building from UTF-8 text (invalid bytes are replaced).
  static Document parse(std::string_view utf8);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // Elements matching a selector list such as "title", "meta[name]" or
  // "link[rel][href], a[href]": compound selectors of an optional type
  // (or "*") and attribute-presence tests. Document order. An unsupported
  // selector selects nothing.
  std::vector<Element> select(std::string_view selector) const;

 private:
  Document() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::html
