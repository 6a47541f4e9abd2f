#include "studio/export/output_name.hpp"

#include <cstdint>

namespace studio::exporting {
namespace {

// Byte length of the UTF-8 sequence that starts with b (1 for stray bytes,
// which are kept as they are).
std::size_t sequence_length(unsigned char b) {
  if (b >= 0xF0 && b <= 0xF4) return 4;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  return 1;
}

bool forbidden_ascii(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case ' ':
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069 in UTF-8.
bool is_bidi_control(std::string_view seq) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(seq[k]); };
  if (seq.size() == 2) return at(0) == 0xD8 && at(1) == 0x9C;
  if (seq.size() != 3 || at(0) != 0xE2) return false;
  if (at(1) == 0x80) return at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE);
  return at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9;
}

}  // namespace

std::string sanitize_output_name(std::string_view title) {
  // One entry per character, so trimming and the 60-character cut count
  // characters, not bytes.
  std::string cleaned;
  cleaned.reserve(title.size());
  std::size_t i = 0;
  while (i < title.size()) {
    const auto b = static_cast<unsigned char>(title[i]);
    std::size_t len = sequence_length(b);
    if (i + len > title.size()) len = 1;
    if (len == 1) {
      cleaned.push_back(forbidden_ascii(b) ? '_' : static_cast<char>(b));
    } else if (len == 2 && b == 0xC2 && static_cast<unsigned char>(title[i + 1]) <= 0x9F) {
      cleaned.push_back('_');  // C1 controls U+0080..U+009F
    } else if (is_bidi_control(title.substr(i, len))) {
      // Dropped: they reorder how the name reads ("report\u202Efdp.exe").
    } else {
      cleaned.append(title.substr(i, len));
    }
    i += len;
  }

  std::size_t begin = 0;
  std::size_t end = cleaned.size();
  while (begin < end && (cleaned[begin] == '_' || cleaned[begin] == '.')) ++begin;
  while (end > begin && (cleaned[end - 1] == '_' || cleaned[end - 1] == '.')) --end;
  if (begin == end) return "qvbook";

  std::string out;
  std::size_t chars = 0;
  for (std::size_t k = begin; k < end && chars < 60; ++chars) {
    std::size_t len = sequence_length(static_cast<unsigned char>(cleaned[k]));
    if (k + len > end) len = 1;
    out.append(cleaned, k, len);
    k += len;
  }
  return out;
}

}  // namespace studio::exporting
