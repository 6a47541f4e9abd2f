/*
 * Splits an absolute URL into normalised parts and answers whether it belongs to the book.
 * `parse_url` takes the scheme, then cuts off fragment, query and authority before the path, and
 * encodes these parts by differing character sets. Special schemes (http, https, ws, wss, ftp,
 * file) also take '\' as a slash and have stricter host rules. The origin tests compare parsed
 * parts, not raw text, so capitals in the scheme or spaces around the address do not change the
 * answer.
 */
#include "url.hpp"

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace zeft::runner {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}
bool is_special(std::string_view scheme) { return default_port(scheme) || scheme == "file"; }

enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, Set set) {
  // Controls, DEL and each byte of non-ASCII text are encoded in all sets. '%' is in none, so
  // escapes already present, such as "%20", are not encoded twice.
  if (c < 0x20 || c > 0x7E) return true;
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case Set::C0:
      return false;
    case Set::Fragment:
      return any(" \"<>`");
    case Set::Query:
      return any(" \"#<>");
    case Set::SpecialQuery:
      return any(" \"#<>'");
    case Set::Path:
      return any(" \"#<>?`{}");
    case Set::Userinfo:
      return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void encode_into(std::string& out, std::string_view text, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s.size() < 2 || s.size() > 6) return false;
  std::string t;
  for (const char c : s) t.push_back(lower(c));
  return t == ".." || t == ".%2e" || t == "%2e." || t == "%2e%2e";
}

// Path segments of a hierarchical path (the text after the authority).
std::string parse_path(std::string_view text, bool special) {
  std::vector<std::string> segments;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == '/' || (special && text[0] == '\\'))) i = 1;
  bool more = true;
  // Runs at least once, so empty text gives one empty segment and the path "/".
  while (more) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '/' && !(special && text[j] == '\\')) ++j;
    const std::string_view seg = text.substr(i, j - i);
    more = j < text.size();
    // A dot segment at the end leaves an empty segment, which keeps the trailing slash: "/a/b/.."
    // gives "/a/". At the top, ".." removes nothing, so "/../a" gives "/a".
    if (is_double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (!more) segments.emplace_back();
    } else if (is_single_dot(seg)) {
      if (!more) segments.emplace_back();
    } else {
      std::string enc;
      encode_into(enc, seg, Set::Path);
      segments.push_back(std::move(enc));
    }
    i = j + 1;
  }
  std::string path;
  for (const auto& s : segments) {
    path.push_back('/');
    path += s;
  }
  return path.empty() ? "/" : path;
}

std::optional<std::string> parse_special_host(std::string_view raw) {
  // Decoding comes before the checks so that an escape cannot hide a forbidden character: "a%2Fb"
  // is refused for its '/', and "zeft%2Elocalhost" becomes "zeft.localhost".
  std::string host;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Percent-decode, then apply the host rules to the decoded bytes.
    if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
      host.push_back(static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      host.push_back(raw[i]);
    }
  }
  if (host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return std::nullopt;
    for (std::size_t i = 1; i + 1 < host.size(); ++i) {
      const char c = lower(host[i]);
      if (!(is_digit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.')) return std::nullopt;
      host[i] = c;
    }
    return host;
  }
  for (char& c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return std::nullopt;  // non-ASCII hosts are refused
    if (std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
    c = lower(c);
  }
  return host;
}

// Unlike in `parse_special_host`, the case is kept, an empty host is accepted, and control or
// non-ASCII bytes are percent-encoded.
std::optional<std::string> parse_opaque_host(std::string_view raw) {
  for (const char c : raw)
    if (std::string_view(" #/:<>?@[\\]^|").find(c) != std::string_view::npos) return std::nullopt;
  std::string host;
  encode_into(host, raw, Set::C0);
  return host;
}

}  // namespace

std::string Url::serialize() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!userinfo.empty()) out += userinfo + "@";
    out += *host;
    if (port) out += ":" + *port;
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<Url> parse_url(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  // Tabs and line breaks are dropped inside the text too, as the URL Standard asks, so "ht\ntp:"
  // reads as "http:".
  for (const char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);

  Url url;
  std::size_t i = 0;
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  while (i < text.size() &&
         (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    url.scheme.push_back(lower(text[i++]));
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  std::string_view rest = std::string_view(text).substr(i);

  // Fragment and query are cut off first; they never hold the authority or path.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment goes first because a '?' after '#' belongs to it: "a?b#c?d" has query "b" and
    // fragment "c?d".
    url.fragment.emplace();
    encode_into(*url.fragment, rest.substr(hash + 1), Set::Fragment);
    rest = rest.substr(0, hash);
  }
  const bool special = is_special(url.scheme);
  if (const auto q = rest.find('?'); q != std::string_view::npos) {
    url.query.emplace();
    encode_into(*url.query, rest.substr(q + 1), special ? Set::SpecialQuery : Set::Query);
    rest = rest.substr(0, q);
  }

  const auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };
  bool has_authority = false;
  // These schemes take any number of slashes, none included: "https:a.b" and "https:\\a.b" name
  // the same host. `file` and the other schemes need two for an authority.
  if (special && url.scheme != "file") {
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
    has_authority = true;
  } else if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
    rest.remove_prefix(2);
    has_authority = true;
  }

  if (has_authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_slash(rest[end])) ++end;
    std::string_view authority = rest.substr(0, end);
    rest = rest.substr(end);
    // The last '@' ends the user info, so "a@b@c" gives "a%40b" and host "c".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      encode_into(url.userinfo, authority.substr(0, at), Set::Userinfo);
      // The colon between user and password is kept as the separator.
      if (const auto colon = authority.substr(0, at).find(':'); colon != std::string_view::npos) {
        // Encoding it whole turned ':' into "%3A", so it is rebuilt in halves. The first colon
        // separates: "u:p:q" becomes "u:p%3Aq".
        url.userinfo.clear();
        encode_into(url.userinfo, authority.substr(0, colon), Set::Userinfo);
        url.userinfo.push_back(':');
        encode_into(url.userinfo, authority.substr(colon + 1, at - colon - 1), Set::Userinfo);
        if (url.userinfo == ":") url.userinfo.clear();
      }
      authority = authority.substr(at + 1);
    }
    std::string_view host_text = authority;
    std::string_view port_text;
    const auto close = authority.rfind(']');
    const auto colon = authority.rfind(':');
    // A colon before the last ']' is part of an IPv6 literal: "[::1]" has no port, "[::1]:8080"
    // has.
    if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
      host_text = authority.substr(0, colon);
      port_text = authority.substr(colon + 1);
    }
    if (!port_text.empty()) {
      unsigned long value = 0;
      for (const char c : port_text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        // Checked at each digit, so a long run of digits cannot overflow. Leading zeros vanish:
        // "0081" is stored as "81".
        if (value > 65535) return std::nullopt;
      }
      if (!(default_port(url.scheme) && static_cast<unsigned long>(*default_port(url.scheme)) == value))
        url.port = std::to_string(value);
    }
    if (special && url.scheme != "file") {
      url.host = parse_special_host(host_text);
      if (!url.host) return std::nullopt;
    } else {
      if (!port_text.empty() && host_text.empty()) return std::nullopt;
      // An empty `file` host is legal, so the missing answer becomes "" here; the last check of
      // this branch then refuses a non-empty host that failed.
      url.host = special ? parse_special_host(host_text).value_or("") : parse_opaque_host(host_text);
      if (!url.host) return std::nullopt;
      if (special && !host_text.empty() && url.host->empty()) return std::nullopt;
    }
    url.path = parse_path(rest, special);
    if (!special && rest.empty()) url.path.clear();
  } else if (special) {  // file: without "//"
    url.host = "";
    url.path = parse_path(rest, special);
  } else if (!rest.empty() && rest.front() == '/') {
    url.path = parse_path(rest, special);
  } else {
    // An opaque path, as in "mailto:a@b" or a blob address, is kept unsplit and without a host.
    encode_into(url.path, rest, Set::C0);
  }
  return url;
}

bool is_app_url(std::string_view text) {
  const auto url = parse_url(text);
  // The host test also drops opaque URLs. http and https hosts were lowered while parsing, so
  // capitals match there but not after "zeft:".
  if (!url || !url->host) return false;
  if (url->scheme == "zeft") return *url->host == "localhost";
  return (url->scheme == "http" || url->scheme == "https") && *url->host == "zeft.localhost";
}

bool is_entry_page(std::string_view text) {
  if (!is_app_url(text)) return false;
  // Copied because the parsed `Url` dies with this statement while `path` still views the text.
  // `is_app_url` has shown that the parse succeeds, so it is dereferenced without a test. Dot
  // segments are resolved by now: "/a/../index.html" counts.
  const std::string full = parse_url(text)->path;
  std::string_view path = full;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path == "/index.html";
}

// No host test is needed, since `parse_url` refuses these schemes without one.
bool is_http_url(std::string_view text) {
  const auto url = parse_url(text);
  return url && (url->scheme == "http" || url->scheme == "https");
}

}  // namespace zeft::runner
