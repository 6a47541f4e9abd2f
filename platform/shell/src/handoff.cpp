/*
 * Packs a working directory and its arguments into one bar-separated, NUL-terminated byte string
 * and reads such a string back. decode_handoff accepts the bytes only under the expected tag, cuts
 * them at the first NUL, repairs them with utf8_lossy and splits the text at the bars, the first
 * piece being the directory.
 */
#include "platform/shell/handoff.hpp"

namespace platform::shell {

std::vector<std::uint8_t> encode_handoff(const Handoff& handoff) {
  std::string text = handoff.working_dir;
  for (const auto& arg : handoff.args) text += "|" + arg;
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    // len stays 0 for a byte that cannot start a sequence (80 to C1, F5 to FF), which makes ok
    // false below. min is the smallest code point that needs len bytes, so overlong forms are
    // refused.
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      min = 0x10000;
    }
    bool ok = len > 0 && i + 1 <= n;
    std::uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    std::size_t k = 1;
    for (; ok && k < len; ++k) {
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      ok = false;
      // The bytes had the right shape but the value is not allowed, so only the lead byte is
      // skipped: the surrogate ED A0 80 gives three replacements.
      k = 1;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One replacement per maximal invalid prefix.
      out += "\xEF\xBF\xBD";
      // For E2 82 41 the loop stops at k = 2: two bytes become one replacement and 41 is read
      // afresh.
      i += std::max<std::size_t>(1, k);
    }
  }
  return out;
}

std::optional<Handoff> decode_handoff(std::uint32_t tag, std::span<const std::uint8_t> bytes) {
  if (tag != kHandoffTag) return std::nullopt;
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  raw = raw.substr(0, raw.find('\0'));
  const std::string text = utf8_lossy(raw);
  Handoff out;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const auto bar = text.find('|', start);
    std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (first) {
      out.working_dir = std::move(piece);
      first = false;
    } else {
      out.args.push_back(std::move(piece));
    }
    // Tested after the piece is stored, so text without a bar still yields a directory, and a
    // trailing bar yields an empty last argument.
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

}  // namespace platform::shell
