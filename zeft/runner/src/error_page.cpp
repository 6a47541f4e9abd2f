/*
 * Builds a self-contained HTML page from a title and a message. Both pass through escape_html
 * before they join the fixed markup, so characters such as < show as text and do not open tags.
 */
#include "error_page.hpp"

namespace zeft::runner {
namespace {

// Ends inside an open h1, so the title must be appended next and the h1 closed after it.
constexpr std::string_view kHead =
    "<!doctype html><meta charset=\"utf-8\"><style>"
    "body{margin:0;min-height:100vh;display:grid;place-items:center;background:#10141c;color:#edf2fa;"
    "font-family:\"Microsoft YaHei UI\",\"Segoe UI\",sans-serif}"
    "main{width:min(540px,calc(100% - 48px));padding:36px;border:1px solid #ffffff18;border-radius:18px;"
    "background:#181f2b}"
    "h1{margin:0 0 16px;font-size:22px}"
    "p{margin:0;white-space:pre-wrap;line-height:1.7;color:#bdc9d9}"
    "</style><main><h1>";

}  // namespace

// Works in one pass over the input, so the & of an entity just written is not escaped again: "a<b"
// becomes "a&lt;b". Single quotes pass unchanged, so the result does not suit a single-quoted
// attribute.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string render_error_page(std::string_view title, std::string_view message) {
  std::string page(kHead);
  page += escape_html(title);
  page += "</h1><p>";
  page += escape_html(message);
  page += "</p></main>";
  return page;
}

}  // namespace zeft::runner
