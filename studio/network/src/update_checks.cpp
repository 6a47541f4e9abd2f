/*
 * Screens the address, version and checksum of an update request and turns each into a normalised
 * value or an error text for the user. Address checks are layered: check_update_url trims and
 * screens the whole string, update_host_text cuts the host out of a lower-cased copy, and
 * check_update_host compares that host with the allowed list. The downloader calls the last two
 * again for redirect targets. The rest supports the download: readable HTTP status text, and a
 * pacer that remembers the last reported percentage to keep progress messages sparse.
 */
#include "studio/network/update_checks.hpp"

#include <algorithm>

#include "studio/export/text.hpp"

namespace studio::network {

namespace {

// Works on raw UTF-8 bytes, so the cast to unsigned is needed: with a signed char, 0xC2 would be
// negative and match nothing. The pair C2 85 is refused, while C2 A9 passes. Refusing '@' rules
// out user information in front of the host.
bool has_forbidden_char(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F || b == ' ' || b == '@') return true;
    if (b == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) return true;  // U+0080..U+009F
  }
  return false;
}

}  // namespace

std::string update_host_text(std::string_view lower_url) {
  std::string_view rest = lower_url.substr(std::min(lower_url.size(), std::string_view("https://").size()));
  for (char cut : {'#', '?', '/', '\\'}) rest = rest.substr(0, rest.find(cut));
  return std::string(rest);
}

// Returns nullopt when the host is accepted and a message when it is refused. The host must arrive
// in lower case, because only the list entries are lowered here. An empty list refuses every host.
std::optional<std::string> check_update_host(std::string_view host, const std::vector<std::string>& allowed_hosts) {
  if (host.empty() || host.find(' ') != std::string_view::npos || host.find("..") != std::string_view::npos ||
      host.back() == '.') {
    return std::string(kBadAddressMessage);
  }
  for (const auto& entry : allowed_hosts) {
    // An entry such as " .Example.org" is reduced to "example.org"; blank entries are skipped.
    std::string_view domain = studio::text::trim_unicode_whitespace(entry);
    while (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty()) continue;
    const std::string lower = studio::text::ascii_lower(domain);
    if (host == lower) return std::nullopt;
    // The dot before the suffix keeps look-alikes out. With entry "example.org", "dl.example.org"
    // has '.' at index 14 - 11 - 1 = 2 and passes, while "badexample.org" has 'd' there. The size
    // test keeps that index from wrapping below zero.
    if (host.size() > lower.size() && host.ends_with(lower) && host[host.size() - lower.size() - 1] == '.') {
      return std::nullopt;
    }
  }
  return std::string(kForeignHostMessage);
}

std::expected<std::string, std::string> check_update_url(std::string_view url_in,
                                                         const std::vector<std::string>& allowed_hosts) {
  const std::string_view url = studio::text::trim_unicode_whitespace(url_in);
  if (url.empty() || url.size() > 2048) return std::unexpected(std::string(kBadAddressMessage));
  if (has_forbidden_char(url)) return std::unexpected(std::string("更新地址包含非法字符。"));
  const std::string lower = studio::text::ascii_lower(url);
  if (lower.rfind("https://", 0) != 0) return std::unexpected(std::string("更新地址必须使用 HTTPS。"));
  if (auto refused = check_update_host(update_host_text(lower), allowed_hosts)) return std::unexpected(*refused);
  // The caller gets the trimmed address in its original case, since paths can be case-sensitive;
  // the lower-cased copy served only the checks.
  return std::string(url);
}

// "v1.2.3" becomes "1.2.3". The result holds digits and dots only, which the installer step relies
// on when it builds file names from it.
std::expected<std::string, std::string> normalize_update_version(std::string_view version) {
  std::string_view v = studio::text::trim_unicode_whitespace(version);
  while (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.remove_prefix(1);
  const auto bad = [] { return std::unexpected(std::string("更新版本号无效。")); };
  if (v.empty() || v.size() > 32) return bad();
  int dots = 0;
  for (char c : v) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return bad();
    }
  }
  if (dots > 3) return bad();
  return std::string(v);
}

// Three outcomes: no checksum, an error, or 64 lower-case digits. Separators are skipped, so
// "AB:cd" counts as the four digits "abcd" and fails the length test.
std::expected<std::optional<std::string>, std::string> normalize_sha256(const std::optional<std::string>& sha256) {
  if (!sha256) return std::optional<std::string>{};
  std::string digits;
  for (char c : *sha256) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
      digits.push_back(c);
    else if (c >= 'A' && c <= 'F')
      digits.push_back(static_cast<char>(c - 'A' + 'a'));
  }
  if (digits.empty()) return std::optional<std::string>{};
  if (digits.size() != 64) return std::unexpected(std::string("更新包校验值格式无效。"));
  return std::optional<std::string>{digits};
}

std::string status_with_reason(long code) {
  struct Phrase {
    long code;
    const char* text;
  };
  static constexpr Phrase kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& p : kPhrases) {
    if (p.code == code) return std::to_string(code) + " " + p.text;
  }
  return std::to_string(code) + " <unknown status code>";
}

// An unknown total (0) never reports. With a total of 1000 and a last report of 10, 149 bytes give
// 14 and stay silent, while 155 give 15 and are reported.
std::optional<int> ProgressPacer::advance(std::uint64_t written) {
  if (total_ == 0) return std::nullopt;
  const double quotient = static_cast<double>(written) / static_cast<double>(total_) * 100.0;
  // Clamping comes before the cast because converting a double outside the range of int is
  // undefined. More bytes than announced can push the value past 100.
  const int percent = static_cast<int>(std::clamp(quotient, 0.0, 255.0));
  if (percent == 100 || percent >= std::min(last_ + 5, 255)) {
    last_ = percent;
    return percent;
  }
  return std::nullopt;
}

}  // namespace studio::network
