/*
 * Turns a directory walk into a list of resource paths sorted by path. Each name is made valid
 * UTF-8 and checked segment by segment, then the joined text goes through the shared path
 * validator. The name as found is kept only where that text differs, so the file can still be
 * opened. The sort serves both the duplicate check, which compares neighbours, and the lookup,
 * which is a binary search.
 */
#include "source_files.hpp"

#include <algorithm>
#include <utility>

#include "dir_walk.hpp"
#include "zeft/resource_path.hpp"

namespace zeft::detail {
namespace {

// A file name as text; every ill-formed UTF-8 sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto b0 = static_cast<unsigned char>(raw[i]);
    std::size_t len = b0 < 0x80                    ? 1
                      : (b0 >= 0xC2 && b0 <= 0xDF) ? 2
                      : (b0 >= 0xE0 && b0 <= 0xEF) ? 3
                      : (b0 >= 0xF0 && b0 <= 0xF4) ? 4
                                                   : 0;
    // A sequence cut off by the end of the text fails here, before the loop could read past it.
    bool ok = len != 0 && i + len <= raw.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(raw[i + k]);
      unsigned char lo = 0x80, hi = 0xBF;
      if (k == 1) {  // exclude overlongs, surrogates and code points above U+10FFFF
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
      }
      ok = b >= lo && b <= hi;
    }
    if (ok) {
      out.append(raw.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skipping a single byte keeps a good character that follows a bad lead: C3 41 gives U+FFFD
      // and then "A".
      ++i;
    }
  }
  return out;
}

// Relative path text of a walked file, checked name by name.
PackageResult<std::string> resource_path_of(std::string_view relative) {
  std::string joined;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view raw = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (raw.empty() || raw == "." || raw == "..") {
      return std::unexpected(PackageError::unsafe_path(lossy_utf8(relative)));
    }
    std::string name = lossy_utf8(raw);
    // The explicit length 4 keeps the NUL in the set. Backslash has to be refused here, since
    // validate_resource_path lets it through.
    if (name.find_first_of(std::string_view("/:\\\0", 4)) != std::string::npos) {
      return std::unexpected(PackageError::unsafe_path(name));
    }
    if (!joined.empty()) joined += '/';
    joined += name;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (auto valid = validate_resource_path(joined); !valid) return std::unexpected(valid.error());
  return joined;
}

}  // namespace

// The list must be sorted by path, as collect_files returns it.
bool lists(const SourceFiles& files, std::string_view path) {
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const SourceFile& f, std::string_view p) { return f.path < p; });
  return it != files.end() && it->path == path;
}

PackageResult<SourceFiles> collect_files(const std::filesystem::path& root) {
  auto walked = detail::walk_regular_files(root);
  if (!walked) return std::unexpected(walked.error());
  SourceFiles files;
  files.reserve(walked->size());
  for (detail::WalkedFile& file : *walked) {
    if (file.relative_path.empty())
      return std::unexpected(PackageError::invalid("failed to calculate input relative path"));
    auto path = resource_path_of(file.relative_path);
    if (!path) return std::unexpected(path.error());
    SourceFile entry{std::move(*path), {}};
    // Compared before the move, which leaves the walked name unspecified.
    if (entry.path != file.relative_path) entry.raw = std::move(file.relative_path);
    // Frees the walked text now, even when it was not moved, so the two lists do not both hold
    // every name.
    std::string().swap(file.relative_path);
    files.push_back(std::move(entry));
  }
  walked->clear();
  walked->shrink_to_fit();
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  // Names that are not UTF-8 may come out as the same text.
  auto same = std::adjacent_find(files.begin(), files.end(),
                                 [](const SourceFile& a, const SourceFile& b) { return a.path == b.path; });
  // For example, "a" followed by byte FE and "a" followed by byte FF both become "a" plus U+FFFD.
  if (same != files.end()) return std::unexpected(PackageError::invalid("duplicate resource: " + same->path));
  return files;
}

}  // namespace zeft::detail
