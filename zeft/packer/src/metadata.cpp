/*
 * Fills one DiscoveredMetadata record from several sources, tried in a fixed order: the
 * configuration script, two HTML pages, then two fixed icon names. Each reader writes only the
 * fields that are still absent, so the earliest usable value wins field by field, and one book may
 * take its title from the script and its author from a page. Text passes through
 * normalize_metadata_text, which turns blank or invalid values into absent ones and so lets the
 * next source try. Icon links go through resolve_icon_url, which maps them to a path below the
 * input directory and accepts only an existing regular file.
 */
#include "zeft/packer/metadata.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>

#include "platform/html.hpp"

namespace zeft::packer {
namespace fs = std::filesystem;

namespace {

// Decodes one code point at `i` of valid UTF-8 text.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  // The lead byte alone gives the length, and the following bytes are read without a bounds check,
  // so callers must validate the text first. E3 80 80 gives 0x3 << 12, which is U+3000, the
  // ideographic space.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    length = 1;
    return c;
  }
  if (c < 0xE0) {
    length = 2;
    return ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if (c < 0xF0) {
    length = 3;
    return ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  length = 4;
  return ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space; the text must be valid UTF-8.
std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t length = 0;
    if (!is_unicode_space(decode_at(s, start, length))) break;
    start += length;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Going backwards, the last byte may be the middle of a character, so step back over
    // continuation bytes (10xxxxxx) to its lead byte. For "A" followed by E3 80 80, lead moves
    // from 3 to 1, the space is recognised and end becomes 1.
    std::size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    std::size_t length = 0;
    if (!is_unicode_space(decode_at(s, lead, length))) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Validation happens here once for the whole file, because the trimming further on decodes
  // without checks.
  if (in.bad() || !is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands, so "100%" survives. Decoding is
    // a single pass: "%2541" becomes "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  // Escapes can spell bytes that are not UTF-8, such as "%FF", so valid input does not guarantee
  // valid output.
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

// Collects the top-level string members of the first JSON value; other JSON
// types leave a key absent. A later duplicate key replaces an earlier one.
class TopLevelStrings : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::map<std::string, std::optional<std::string>> values;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool) override { return scalar(std::nullopt); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t& value) override { return scalar(value); }
  bool binary(binary_t&) override { return scalar(std::nullopt); }
  bool start_object(std::size_t) override { return open(true); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& value) override {
    // Keys of nested objects are ignored here; otherwise they would overwrite the name under which
    // the next top-level value is stored.
    if (depth_ == 1 && top_is_object_) key_ = value;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr int kNestingLimit = 128;  // the same limit as the exporter's reader
  bool scalar(std::optional<std::string> value) {
    // Storing an absent value matters for duplicates: {"title":"A","title":5} ends with no title
    // instead of keeping "A".
    if (depth_ == 1 && top_is_object_) values[key_] = std::move(value);
    return true;
  }
  bool open(bool object) {
    // A nested object or array is itself the value of the current top-level key, so it is recorded
    // as absent before the depth grows and its contents are skipped.
    if (depth_ == 1 && top_is_object_) values[key_] = std::nullopt;
    if (depth_ == 0) top_is_object_ = object;
    // The depth is counted before the test, so 127 open levels pass and the 128th stops the parse.
    if (++depth_ >= kNestingLimit) {
      failed_ = true;
      return false;
    }
    return true;
  }
  int depth_ = 0;
  bool top_is_object_ = false;
  bool failed_ = false;
  std::string key_;
};

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 could only start overlong forms of ASCII, and bytes above F4 would exceed
    // U+10FFFF, so neither is accepted as a lead byte. n counts the continuation bytes; min is the
    // smallest code point that needs this length.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      min = 0x10000;
    } else
      return false;
    // i + n is the index of the last byte of the sequence; a sequence cut off by the end of the
    // text is invalid.
    if (i + n >= s.size()) return false;
    char32_t cp = c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Catches what the lead byte cannot show: E0 80 80 is overlong (0 < 0x800), F4 90 80 80 gives
    // 0x110000, and ED A0 80 gives the surrogate 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

std::optional<std::string> normalize_metadata_text(std::optional<std::string_view> text) {
  // The validity check must come before trim, which decodes without bounds checks.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::string out(trim(*text));
  // Runs after trimming, so only inner line breaks become spaces. CR LF gives two: "\nA\r\nB "
  // becomes "A  B".
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> base_directory_segments(std::string_view base_dir) {
  std::vector<std::string> segments;
  for (const auto& part : fs::path(std::string(base_dir))) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == ".." || part == part.root_directory() || part == part.root_name())
      continue;
    segments.push_back(name);
  }
  return segments;
}

std::optional<std::string> find_fallback_icon(const fs::path& input_dir, std::string_view relative) {
  std::string candidate(relative);
  // Leading slashes must go because joining an absolute path would replace input_dir. A text of
  // slashes only becomes empty, names the directory itself and fails the regular file test.
  candidate.erase(
      0, candidate.find_first_not_of('/') == std::string::npos ? candidate.size() : candidate.find_first_not_of('/'));
  for (char& c : candidate)
    if (c == '\\') c = '/';
  std::error_code ec;
  if (!fs::is_regular_file(input_dir / candidate, ec)) return std::nullopt;
  return candidate;
}

std::optional<std::string> resolve_icon_url(const fs::path& input_dir, std::string_view base_dir,
                                            std::string_view href) {
  // Query and fragment are cut before percent decoding, so an escaped "%23" or "%3F" stays part of
  // the file name: "a%23b.png?v=2" leads to "a#b.png".
  href = href.substr(0, href.find_first_of("?#"));
  if (!is_valid_utf8(href)) return std::nullopt;
  const std::string_view text = trim(href);
  if (text.empty()) return std::nullopt;
  for (std::string_view prefix : {"data:", "http:", "https:", "//"}) {
    if (text.starts_with(prefix)) return std::nullopt;
  }
  auto decoded = percent_decode(text);
  if (!decoded) return std::nullopt;
  for (char& c : *decoded)
    if (c == '\\') c = '/';
  std::vector<std::string> segments;
  // A leading slash means the book root, so the page's own directory is left out.
  if (!decoded->starts_with('/')) segments = base_directory_segments(base_dir);
  std::size_t start = 0;
  // Segments are split after decoding, so "%2e%2e" and "%2F" act like ".." and "/". With base
  // "preview-host", "../assets/a.png" pops the base and gives "assets/a.png", while "../../a.png"
  // would climb above the book root and is refused.
  for (;;) {
    const std::size_t end = decoded->find('/', start);
    const std::string segment = decoded->substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (segment.empty() || segment == ".") {
    } else if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (segment.find(':') != std::string::npos || segment.find('\0') != std::string::npos) {
      // A colon may mark a drive or another URL scheme, and "%00" can decode to a NUL; neither
      // belongs in a relative file path.
      return std::nullopt;
    } else {
      segments.push_back(segment);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (segments.empty()) return std::nullopt;
  std::string joined;
  for (const auto& s : segments) joined += (joined.empty() ? "" : "/") + s;
  return find_fallback_icon(input_dir, joined);
}

void read_book_config_text(const fs::path& input_dir, std::string_view script, DiscoveredMetadata& metadata) {
  // Skips the assignment in front of the object, so the parser starts directly at the JSON value.
  const std::size_t brace = script.find('{');
  if (brace == std::string_view::npos) return;
  TopLevelStrings sax;
  const auto rest = script.substr(brace);
  // Only the first value counts: whatever follows it (";", more script) is ignored.
  const bool ok = nlohmann::json::sax_parse(rest.begin(), rest.end(), &sax, nlohmann::json::input_format_t::json,
                                            /*strict=*/false);
  // A syntax error or too deep nesting discards everything, including members collected before the
  // failure.
  if (!ok || sax.failed()) return;
  auto get = [&](const char* key) -> std::optional<std::string_view> {
    auto it = sax.values.find(key);
    if (it == sax.values.end() || !it->second) return std::nullopt;
    // The view points into sax.values, so it must be used while sax is alive;
    // normalize_metadata_text makes the copy that is kept.
    return std::string_view(*it->second);
  };
  if (!metadata.title) {
    metadata.title = normalize_metadata_text(get("title"));
    // A blank title counts as absent too, so fileName also replaces a title made only of white
    // space.
    if (!metadata.title) metadata.title = normalize_metadata_text(get("fileName"));
  }
  if (!metadata.author) metadata.author = normalize_metadata_text(get("author"));
  if (!metadata.icon_path) {
    // The exporter writes the icon URL relative to the runtime page.
    if (auto url = normalize_metadata_text(get("appIconUrl"))) {
      metadata.icon_path = resolve_icon_url(input_dir, "preview-host", *url);
    }
  }
}

void read_book_config_script(const fs::path& input_dir, DiscoveredMetadata& metadata) {
  if (auto text = read_utf8_file(input_dir / "assets" / "book-config.js")) {
    read_book_config_text(input_dir, *text, metadata);
  }
}

std::optional<std::string> icon_href_of_link(const platform::html::Element& link) {
  const auto rel = link.attribute("rel");
  if (!rel) return std::nullopt;
  bool is_icon = false;
  std::size_t i = 0;
  while (i < rel->size()) {
    const std::size_t end = rel->find_first_of(" \t\n\f\r", i);
    const std::string_view token = rel->substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    // rel is a list of tokens and a whole token must match: "shortcut icon" qualifies,
    // "apple-touch-icon" does not.
    if (equals_ignore_ascii_case(token, "icon")) is_icon = true;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  if (!is_icon) return std::nullopt;
  return normalize_metadata_text(link.attribute("href"));
}

std::vector<std::string> collect_icon_hrefs(const platform::html::Document& document) {
  std::vector<std::string> hrefs;
  for (const auto& link : document.select("link[rel][href]")) {
    if (auto href = icon_href_of_link(link)) hrefs.push_back(std::move(*href));
  }
  return hrefs;
}

void read_html_text(const fs::path& input_dir, std::string_view base_dir, std::string_view html,
                    DiscoveredMetadata& metadata) {
  const auto document = platform::html::Document::parse(html);
  if (!metadata.title) {
    for (const auto& title : document.select("title")) {
      // The assignment doubles as the test: a blank title leaves the field absent and the loop
      // goes on to the next element.
      if ((metadata.title = normalize_metadata_text(title.text()))) break;
    }
  }
  if (!metadata.author) {
    for (const auto& meta : document.select("meta[name]")) {
      if (!equals_ignore_ascii_case(meta.attribute("name").value_or(""), "author")) continue;
      if ((metadata.author = normalize_metadata_text(meta.attribute("content")))) break;
    }
  }
  if (!metadata.icon_path) {
    for (const auto& href : collect_icon_hrefs(document)) {
      // A link whose file does not exist resolves to nothing, so a later link can still supply the
      // icon.
      if ((metadata.icon_path = resolve_icon_url(input_dir, base_dir, href))) break;
    }
  }
}

void read_html_metadata(const fs::path& input_dir, std::string_view page, DiscoveredMetadata& metadata) {
  const auto text = read_utf8_file(input_dir / std::string(page));
  if (!text) return;
  const std::size_t slash = page.rfind('/');
  // Links are relative to the page's own directory: "preview-host/index.html" gives
  // "preview-host", and "index.html" gives an empty base.
  read_html_text(input_dir, slash == std::string_view::npos ? std::string_view{} : page.substr(0, slash), *text,
                 metadata);
}

DiscoveredMetadata discover_book_metadata(const fs::path& input_dir) {
  DiscoveredMetadata metadata;
  // The order of these calls is the order of precedence, since each one leaves fields that are
  // already set alone.
  read_book_config_script(input_dir, metadata);
  read_html_metadata(input_dir, "index.html", metadata);
  read_html_metadata(input_dir, "preview-host/index.html", metadata);
  if (!metadata.icon_path) metadata.icon_path = find_fallback_icon(input_dir, "assets/app-icon.png");
  if (!metadata.icon_path) metadata.icon_path = find_fallback_icon(input_dir, "favicon.ico");
  return metadata;
}

std::string resolve_book_title(std::optional<std::string_view> option, const std::optional<std::string>& discovered,
                               const fs::path& input_dir) {
  // A blank option falls through to the discovered title instead of giving the book an empty one.
  if (auto title = normalize_metadata_text(option)) return *title;
  if (discovered) return *discovered;
  // The last named component, as a path library names it: "." parts and
  // trailing separators are skipped, ".." and a bare root give none.
  std::optional<std::string> last;
  for (const auto& part : input_dir) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    // For "/books/novel/" the root resets last, then "books" and "novel" replace it in turn,
    // leaving "novel".
    last = (part == part.root_directory() || part == part.root_name()) ? std::nullopt : std::optional(name);
  }
  if (last && *last != "..") {
    if (auto name = normalize_metadata_text(*last)) return *name;
  }
  return std::string(kDefaultBookTitle);
}

std::string resolve_book_author(std::optional<std::string_view> option, const std::optional<std::string>& discovered) {
  // A blank option does not clear the author; the discovered one still applies.
  if (auto author = normalize_metadata_text(option)) return *author;
  return discovered.value_or(std::string{});
}

}  // namespace zeft::packer
