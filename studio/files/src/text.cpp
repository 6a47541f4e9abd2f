/*
 * Turns text from callers into paths and turns paths and system errors back into text that can be
 * shown. The trimming, validating and repairing functions all rest on one strict UTF-8 decoder
 * that reports a length of 0 for bad bytes, and each decides for itself what a 0 means: stop,
 * refuse or replace. No state is kept between calls.
 */
#include "studio/files/text.hpp"

#include <array>

namespace studio::files {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one code point at `i`; answers its length, or 0 when the bytes there
// are not valid UTF-8.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  // The caller must pass i below s.size(). When the answer is 0, out may be unset or half built
  // and must not be read.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // C0 and C1 are left out because they could only encode values below 0x80. For É, bytes C3 89,
  // the lead gives 3 and the next byte gives 9, so out is 3 * 64 + 9 = 0xC9.
  if (b0 >= 0xC2 && b0 <= 0xDF)
    len = 2, out = b0 & 0x1F, min = 0x80;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
    len = 3, out = b0 & 0x0F, min = 0x800;
  else if (b0 >= 0xF0 && b0 <= 0xF4)
    len = 4, out = b0 & 0x07, min = 0x10000;
  else
    return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    out = (out << 6) | (b & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past the Unicode range: E0 80 80 decodes to 0,
  // below the minimum of 0x800 for three bytes.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t c;
    std::size_t n = decode_at(text, begin, c);
    if (n == 0 || !is_white_space(c)) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last code point.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t c;
    std::size_t n = decode_at(text, start, c);
    // The decoded length must reach exactly to end. After "a" and a stray 0x80, start lands on "a"
    // with length 1 instead of 2, so the bad byte stays and trimming stops.
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t n = decode_at(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c;
    std::size_t n = decode_at(bytes, i, c);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moving on by one byte keeps valid text after a broken sequence; each bad byte gets its own
      // replacement character.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::filesystem::path path_argument(std::string_view text) {
  const std::string_view t = trim_white_space(text);
  // System calls would end the path at the NUL and act on a shorter name. The empty result is what
  // callers test for.
  if (t.find('\0') != std::string_view::npos) return {};
  return std::filesystem::path(t);
}

std::string display_form(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
  return ec.message();
}

std::string os_error_text(int err) { return os_error_text(std::error_code(err, std::system_category())); }

}  // namespace studio::files
