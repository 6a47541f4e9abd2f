// The library's own media-type table, so a pack gives the same result on
// every machine whatever the system's tables say.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "zeft/writer.hpp"

namespace zeft {
namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Sorted by extension (lower case) for binary search.
constexpr std::array kMediaTypes = std::to_array<Entry>({
    {"aac", "audio/aac"},         {"apng", "image/apng"},
    {"avif", "image/avif"},       {"bmp", "image/bmp"},
    {"cjs", "text/javascript"},   {"css", "text/css"},
    {"csv", "text/csv"},          {"epub", "application/epub+zip"},
    {"flac", "audio/flac"},       {"gif", "image/gif"},
    {"htm", "text/html"},         {"html", "text/html"},
    {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},        {"js", "text/javascript"},
    {"json", "application/json"}, {"m4a", "audio/mp4"},
    {"m4v", "video/mp4"},         {"map", "application/json"},
    {"md", "text/markdown"},      {"mjs", "text/javascript"},
    {"mov", "video/quicktime"},   {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},         {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},         {"ogv", "video/ogg"},
    {"opus", "audio/opus"},       {"otf", "font/otf"},
    {"pdf", "application/pdf"},   {"png", "image/png"},
    {"svg", "image/svg+xml"},     {"tif", "image/tiff"},
    {"tiff", "image/tiff"},       {"ttf", "font/ttf"},
    {"txt", "text/plain"},        {"wasm", "application/wasm"},
    {"wav", "audio/wav"},         {"weba", "audio/webm"},
    {"webm", "video/webm"},       {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},       {"woff", "font/woff"},
    {"woff2", "font/woff2"},      {"xhtml", "application/xhtml+xml"},
    {"xml", "application/xml"},   {"zip", "application/zip"},
});

// A row put out of order stops the build here; at run time it would make the binary search miss
// entries. Equal neighbours pass, because the test is a plain less-than, and the lookup then finds
// the first of them.
static_assert(std::is_sorted(kMediaTypes.begin(), kMediaTypes.end(),
                             [](const Entry& a, const Entry& b) { return a.first < b.first; }));

}  // namespace

// The extension is matched without regard to ASCII case; a name that has none, or none with a row
// in the table, gets kDefaultMime.
std::string_view media_type_for_path(std::string_view path) {
  // The directory goes first, so that a dot in it can't pass for an extension: "v1.2/readme"
  // leaves "readme", which has no dot.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The last dot decides: "a.tar.zip" gives "zip", and ".css" gives "css".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kDefaultMime;
  std::string ext(name.substr(dot + 1));
  // A trailing dot leaves nothing to look up. The longest key in the table has 11 characters, so
  // the cap loses no match; a key over 16 could never be found.
  if (ext.empty() || ext.size() > 16) return kDefaultMime;
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const auto it = std::lower_bound(kMediaTypes.begin(), kMediaTypes.end(), ext,
                                   [](const Entry& e, const std::string& key) { return e.first < key; });
  // lower_bound answers the first key not below ext, which need not be equal: "jpe" lands on
  // "jpeg", and "zzz" on the end.
  if (it == kMediaTypes.end() || it->first != ext) return kDefaultMime;
  return it->second;
}

}  // namespace zeft
