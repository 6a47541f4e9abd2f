/*
 * Wraps the Gumbo parser: a document keeps its own copy of the text and the parse tree, and
 * elements are bare pointers into that tree. Selecting first parses the selector into a list of
 * compounds, then walks the tree and tests each element against them. Elements and the attribute
 * views they return therefore depend on the document staying alive.
 */
#include "platform/html.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cctype>

namespace platform::html {
namespace {

const GumboNode* as_node(const void* p) { return static_cast<const GumboNode*>(p); }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string tag_of(const GumboNode* node) {
  const GumboElement& e = node->v.element;
  // Gumbo has no name for tags it does not know, so theirs comes from the source text. The helper
  // strips brackets and attributes: "<My-Tag a=1>" becomes "My-Tag", then "my-tag".
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece original = e.original_tag;
  gumbo_tag_from_original_text(&original);
  return lower(std::string_view(original.data, original.length));
}

// One comma-separated part of a selector. The type and all the attributes must match together, and
// attributes are tested for presence, not value.
struct Compound {
  std::string type;  // empty or "*": any element
  std::vector<std::string> attributes;
};

// Parses "a[b][c], d"; nullopt for anything beyond type and [attr] tests.
std::optional<std::vector<Compound>> parse_selector(std::string_view text) {
  std::vector<Compound> list;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  };
  // Returns an empty string and does not advance when no identifier starts here; the callers rely
  // on that to detect a missing name.
  auto ident = [&] {
    const std::size_t start = i;
    while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '-' || text[i] == '_'))
      ++i;
    return lower(text.substr(start, i - start));
  };
  // One round per compound. "link[rel], a" yields type "link" with attribute "rel", passes the
  // comma, then yields type "a" and returns at the end of the text.
  for (;;) {
    skip_space();
    Compound c;
    bool any = false;
    if (i < text.size() && text[i] == '*') {
      // The type stays empty, which matches() takes as no type test; the flag keeps a lone "*"
      // from being rejected as an empty compound.
      any = true;
      ++i;
    } else {
      c.type = ident();
    }
    while (i < text.size() && text[i] == '[') {
      ++i;
      skip_space();
      std::string name = ident();
      skip_space();
      if (name.empty() || i >= text.size() || text[i] != ']') return std::nullopt;
      ++i;
      c.attributes.push_back(std::move(name));
    }
    // An empty part, as in "" or "a,", makes the whole list invalid, not just that part.
    if (!any && c.type.empty() && c.attributes.empty()) return std::nullopt;
    list.push_back(std::move(c));
    skip_space();
    if (i == text.size()) return list;
    // Combinators end up here: in "a > b" the '>' follows the skipped space and is no comma.
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
}

bool matches(const GumboNode* node, const Compound& c) {
  if (!c.type.empty() && tag_of(node) != c.type) return false;
  for (const auto& name : c.attributes) {
    if (gumbo_get_attribute(&node->v.element.attributes, name.c_str()) == nullptr) return false;
  }
  return true;
}

}  // namespace

// The tree points into source, so both live together on the heap and moving a Document relocates
// neither. The destructor body frees the tree before the source member is destroyed.
struct Document::Impl {
  std::string source;
  GumboOutput* output = nullptr;
  ~Impl() {
    if (output) gumbo_destroy_output(&kGumboDefaultOptions, output);
  }
};

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::parse(std::string_view utf8) {
  Document doc;
  doc.impl_ = std::make_unique<Impl>();
  // Copied before parsing, so the caller's text may go away afterwards.
  doc.impl_->source.assign(utf8);
  doc.impl_->output =
      gumbo_parse_with_options(&kGumboDefaultOptions, doc.impl_->source.data(), doc.impl_->source.size());
  return doc;
}

std::vector<Element> Document::select(std::string_view selector) const {
  std::vector<Element> found;
  const auto compounds = parse_selector(selector);
  if (!compounds || !impl_->output) return found;
  // Pre-order walk with an explicit stack: deep documents cannot exhaust ours.
  std::vector<const GumboNode*> stack{impl_->output->document};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    // Template nodes have a type of their own and match neither branch, so a template and its
    // contents are not selected.
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
      // An element that fits several compounds is still added once.
      if (std::any_of(compounds->begin(), compounds->end(), [&](const Compound& c) { return matches(node, c); })) {
        found.push_back(Element(node));
      }
      children = &node->v.element.children;
    }
    if (!children) continue;
    // Pushed last to first, so the first child is popped next and results keep document order.
    for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(children->data[i]));
  }
  return found;
}

std::string Element::tag_name() const { return tag_of(as_node(node_)); }

std::optional<std::string_view> Element::attribute(std::string_view name) const {
  const GumboVector& attributes = as_node(node_)->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
    // Both names are lowered, so case does not matter. The first match wins, and its value is a
    // view into the tree.
    if (lower(a->name) == lower(name)) return std::string_view(a->value);
  }
  return std::nullopt;
}

std::string Element::text() const {
  std::string out;
  std::vector<const GumboNode*> stack{as_node(node_)};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    // Unlike select, this also descends into templates. Comments reach the default branch and add
    // nothing.
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        out += node->v.text.text;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        for (unsigned i = node->v.element.children.length; i-- > 0;) {
          stack.push_back(static_cast<const GumboNode*>(node->v.element.children.data[i]));
        }
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace platform::html
