/*
 * Renders an error and its chain of causes as text, keeping the later lines of a multi-line cause
 * aligned under its first line.
 */
#include "zeft/packer/error_report.hpp"

#include <cstdio>

namespace zeft::packer {
namespace {

// Writes `text` line by line: the first line after `first`, the others after `rest`.
void append_lines(std::string& out, const std::string& text, const std::string& first, const std::string& rest) {
  std::size_t start = 0;
  bool first_line = true;
  // Runs at least once, so an empty text still gives a line with its prefix, and a trailing
  // newline gives one more prefixed, empty line.
  for (;;) {
    const std::size_t end = text.find('\n', start);
    out += first_line ? first : rest;
    out.append(text, start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    first_line = false;
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace

std::string format_error_report(const PackerError& error) {
  std::string out = "Error: " + error.message + "\n";
  if (error.causes.empty()) return out;
  out += "\nCaused by:\n";
  if (error.causes.size() == 1) {
    append_lines(out, error.causes.front(), "    ", "    ");
    return out;
  }
  for (std::size_t i = 0; i < error.causes.size(); ++i) {
    char number[32];
    // Five columns, a colon and a space make seven characters, the width of the continuation
    // prefix below. Numbering starts at 0, the outermost cause.
    std::snprintf(number, sizeof number, "%5zu: ", i);
    append_lines(out, error.causes[i], number, "       ");
  }
  return out;
}

}  // namespace zeft::packer
