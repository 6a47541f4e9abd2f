/*
 * Builds a BookMetadata whose title and author are trimmed and kept on a single line and whose
 * dimensions lie within fixed ranges. Both texts go through trim_unicode, which decodes UTF-8 at
 * either end, and then through one_line. No option value makes the build fail: it is replaced,
 * clamped or dropped instead.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "zeft/resource_path.hpp"
#include "zeft/writer.hpp"

namespace zeft {
namespace {

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence of `len` bytes at p; false otherwise.
bool decode(std::string_view s, std::size_t pos, std::size_t& len, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    len = 1;
    cp = b0;
    return true;
  }
  // The lead byte gives the length, and a continuation byte (0x80 to 0xBF) cannot lead, so it
  // yields 0. For C2 A0, len is 2, the mask 0x7F >> 2 leaves 0x02, and the loop makes (0x02 << 6)
  // | 0x20 = 0xA0, a no-break space.
  len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || pos + len > s.size()) return false;
  cp = b0 & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  return true;
}

std::string trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  std::size_t len = 0;
  std::uint32_t cp = 0;
  while (begin < s.size() && decode(s, begin, len, cp) && is_unicode_space(cp)) begin += len;
  std::size_t end = s.size();
  while (end > begin) {
    // Steps back over at most three continuation bytes to reach the last character's lead byte.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    // A sequence that does not finish exactly at `end` is malformed, so trimming stops and the
    // tail is kept.
    if (!decode(s, start, len, cp) || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return std::string(s.substr(begin, end - begin));
}

std::string one_line(std::string s) {
  std::replace(s.begin(), s.end(), '\r', ' ');
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

}  // namespace

BookMetadata build_book_metadata(const PackOptions& options) {
  BookMetadata m;
  const std::string title = trim_unicode(options.title);
  // Trimming comes first, so a title of only spaces or line breaks is already empty here and gets
  // the default.
  m.title = title.empty() ? std::string(kDefaultTitle) : one_line(title);
  m.author = one_line(trim_unicode(options.author));
  m.width = std::clamp<std::uint32_t>(options.width, 640, 3840);
  m.height = std::clamp<std::uint32_t>(options.height, 480, 2160);
  if (options.icon_path) {
    std::string_view icon = *options.icon_path;
    const std::size_t first = icon.find_first_not_of('/');
    std::string cleaned(first == std::string_view::npos ? std::string_view{} : icon.substr(first));
    std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
    // An unsafe icon path only drops the icon; the book is still packed.
    if (validate_resource_path(cleaned)) m.icon_path = std::move(cleaned);
  }
  return m;
}

}  // namespace zeft
