/*
 * Decides whether a download may be offered to the user and builds the file name to propose. The
 * decision depends only on the request's fields. The name is cut to its last component, decoded
 * character by character, filtered and then trimmed, in that order, so that later steps see what
 * earlier ones left.
 */
#include "platform/shell/download_policy.hpp"

#include <cstdint>
#include <optional>

namespace platform::shell {
namespace {

constexpr std::string_view kStudioPrefix = "qv://localhost/";
constexpr std::size_t kMaxNameChars = 180;

// Decodes one UTF-8 sequence at `i`; nothing (and one byte consumed) when invalid.
std::optional<char32_t> next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length; a stray continuation byte or 0xF8 and above gives
  // 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return std::nullopt;
  }
  // Keeps the lead byte's payload bits: for length 3 the mask is 0x7F >> 3 = 0x0F.
  char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // The smallest value each length may carry, indexed by length. It refuses overlong forms such as
  // C0 AF, which would otherwise decode to a "/" after the name was already split at separators.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += len;
  return cp;
}

bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool is_studio_download_uri(std::string_view uri) {
  // What follows "blob:" must still match, so a blob of another origin fails. The prefix's closing
  // slash keeps longer host names out.
  if (uri.starts_with("blob:")) uri.remove_prefix(5);
  return uri.starts_with(kStudioPrefix);
}

DownloadAction decide_download(const DownloadRequest& request) {
  // Tested first, so an open dialog refuses even the studio's own downloads.
  if (request.dialog_open) return DownloadAction::Refuse;
  if (request.studio_view && is_studio_download_uri(request.uri)) return DownloadAction::AskUser;
  return request.recent_gesture ? DownloadAction::AskUser : DownloadAction::Refuse;
}

std::string download_file_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos)
    suggested.remove_prefix(slash + 1);
  std::string name;
  std::size_t chars = 0;
  // The limit counts characters kept, not bytes; dropped ones do not count. The decoder advances
  // the index even on invalid input, so the loop ends.
  for (std::size_t i = 0; i < suggested.size() && chars < kMaxNameChars;) {
    const auto cp = next_code_point(suggested, i);
    if (!cp) {
      name += '_';
    } else if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F) || is_bidi_control(*cp)) {
      continue;
    } else if (std::u32string_view(U"\"*:<>?|").find(*cp) != std::u32string_view::npos) {
      name += '_';
    } else {
      append_utf8(name, *cp);
    }
    ++chars;
  }
  // Trimmed after filtering, because dropping a leading control character can bring a dot to the
  // front.
  const auto first = name.find_first_not_of(" .\t");
  if (first == std::string::npos) return "download";
  name.erase(0, first);
  name.erase(name.find_last_not_of(" .\t") + 1);
  return name;
}

}  // namespace platform::shell
