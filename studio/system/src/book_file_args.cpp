/*
 * Picks share-file paths out of program arguments and holds those still to be opened. An argument
 * is decoded as UTF-8, trimmed, tested for its ending and freed of outer quotes; one that fails is
 * skipped without an error. The list functions walk the arguments with an index that remembers the
 * position between calls. The pending list is separate from this filter: it stores what it is
 * given and is emptied in one step.
 */
#include "studio/system/book_file_args.hpp"

#include <cstdint>

namespace studio {
namespace {

// Takes code points, not bytes: 0x85 or 0xA0 may also be a continuation byte inside an ordinary
// character.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code points of valid UTF-8 into (start, length) steps.
struct CodePoint {
  // start and length count bytes, so a run of code points can be cut from the original text.
  std::uint32_t value;
  std::size_t start, length;
};

// A single malformed sequence rejects the whole text; no partial result is returned.
std::optional<std::vector<CodePoint>> decode(std::string_view s) {
  std::vector<CodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Length 0 marks bytes that cannot begin a character: continuation bytes, C0 and C1, and
    // everything above F4.
    std::size_t len = c < 0x80                   ? 1
                      : (c >= 0xC2 && c <= 0xDF) ? 2
                      : (c >= 0xE0 && c <= 0xEF) ? 3
                      : (c >= 0xF0 && c <= 0xF4) ? 4
                                                 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: E3 80 80 goes from 3 to 0xC0 to 0x3000, the
      // ideographic space.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest value that needs this many bytes. E0 80 80 decodes to 0, below 0x800, and is
    // refused as overlong.
    const std::uint32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back({cp, i, len});
    i += len;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> trim_unicode(std::string_view text) {
  auto points = decode(text);
  if (!points) return std::nullopt;
  std::size_t first = 0, last = points->size();
  while (first < last && is_white_space((*points)[first].value)) ++first;
  while (last > first && is_white_space((*points)[last - 1].value)) --last;
  // Text of white space only gives an empty view, not a failure. It must return here, as there is
  // no first or last character to index.
  if (first == last) return std::string_view();
  // The result points into the caller's text and is valid only as long as that text.
  const std::size_t begin = (*points)[first].start;
  const std::size_t end = (*points)[last - 1].start + (*points)[last - 1].length;
  return text.substr(begin, end - begin);
}

std::optional<std::string> book_file_path(std::string_view argument) {
  auto trimmed = trim_unicode(argument);  // not valid Unicode: skipped
  if (!trimmed || trimmed->empty() || trimmed->front() == '-') return std::nullopt;
  // The extension test comes before quotes are removed: "…vylx\"" is dropped.
  // Longer than 4 bytes and ending in ".vylx" in any ASCII letter case.
  if (trimmed->size() < 5) return std::nullopt;
  // Lower-cases a copy, so the returned path keeps its own spelling: "Book.VYLX" passes and stays
  // "Book.VYLX".
  std::string tail(trimmed->substr(trimmed->size() - 5));
  for (auto& c : tail) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (tail != ".vylx") return std::nullopt;
  std::string_view path = *trimmed;
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  if (path.empty()) return std::nullopt;
  return std::string(path);
}

std::optional<std::string> next_book_file_argument(std::span<const std::string> args, std::size_t& index) {
  if (index == 0) index = 1;
  while (index < args.size()) {
    // The index moves on for rejected arguments too, so the next call resumes behind the last one
    // examined.
    auto path = book_file_path(args[index++]);
    if (path) return path;
  }
  return std::nullopt;
}

std::vector<std::string> book_file_arguments(std::span<const std::string> args) {
  std::vector<std::string> out;
  std::size_t index = 0;
  while (auto path = next_book_file_argument(args, index)) out.push_back(std::move(*path));
  return out;
}

void PendingOpenFiles::append(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  // Adds at the end, keeping arrival order and any duplicates.
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> PendingOpenFiles::take_all() {
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  // Swapping hands over the whole list and leaves an empty one under the same lock, so no path is
  // delivered twice or lost between reading and clearing.
  out.swap(paths_);
  return out;
}

}  // namespace studio
