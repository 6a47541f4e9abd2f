/*
 * Answers whether a requested file lies within the folders and files allowed so far, and opens it
 * if so. The request and the stored roots go through the same link-resolving step and are then
 * compared element by element. The opening members also open the file relative to its root's
 * folder, so they do not rest on the path text alone. Lookups copy the shared state under the
 * mutex and touch the disk only after releasing it. The free functions turn URL text into file
 * paths or folder names and give nothing for malformed input.
 */
#include "platform/shell/asset_scope.hpp"

#include <fcntl.h>

#include <algorithm>

namespace platform::shell {

namespace fs = std::filesystem;
namespace {

// Links are followed in the part of the path that exists and the rest is only normalised, so a
// missing file still gets a comparable path. On an error the result is the lexical form, with
// links unresolved.
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

// Compares whole path elements, not characters: root "/a/b" holds "/a/b" and "/a/b/c" but not
// "/a/bc".
bool inside(const fs::path& path, const fs::path& root) {
  auto [root_end, path_it] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end == root.end()) return true;
  // A root written with a trailing separator ends in an empty element.
  return std::next(root_end) == root.end() && root_end->empty();
}

}  // namespace

void AssetScope::allow(const fs::path& path) {
  if (!path.is_absolute()) return;
  std::lock_guard lock(mutex_);
  roots_.push_back(path.lexically_normal());
}

std::optional<fs::path> AssetScope::resolve(const fs::path& path) const {
  if (!path.is_absolute()) return std::nullopt;
  const fs::path target = resolved(path);
  // Copied so that resolving the roots, which reads the file system, does not hold up other
  // threads. A root added meanwhile counts from the next lookup.
  std::vector<fs::path> roots;
  {
    std::lock_guard lock(mutex_);
    roots = roots_;
  }
  for (const auto& root : roots) {
    // Roots are resolved now, not when allowed: a folder may appear later.
    if (inside(target, resolved(root))) return target;
  }
  return std::nullopt;
}

std::optional<AssetScope::OpenedFile> AssetScope::open(const fs::path& path) const {
  if (!path.is_absolute()) return std::nullopt;
  const fs::path target = resolved(path);
  std::vector<fs::path> roots;
  {
    std::lock_guard lock(mutex_);
    roots = roots_;
  }
  for (const auto& allowed : roots) {
    const fs::path root = resolved(allowed);
    if (!inside(target, root)) continue;
    // Target "/a/b/c.css" under root "/a/b" gives "c.css"; a target equal to its root gives ".",
    // which has no name to open beneath itself and so goes through the parent folder.
    fs::path relative = target.lexically_relative(root);
    auto opened = relative.empty() || relative == "."
                      // A file allowed on its own: opened from its folder, never through a link.
                      ? platform::open_beneath(root.parent_path(), root.filename(), O_RDONLY | O_NOFOLLOW)
                      : platform::open_beneath(root, relative, O_RDONLY);
    // A failed open moves on to the next root, because roots may overlap and another may still
    // reach the target.
    if (opened) return OpenedFile{target, std::move(*opened)};
  }
  return std::nullopt;
}

void AssetScope::isolate(const fs::path& parent) {
  if (!parent.is_absolute()) return;
  std::lock_guard lock(mutex_);
  // One parent at a time: a later call replaces the earlier one.
  isolated_parent_ = parent.lexically_normal();
}

std::optional<AssetScope::OpenedFile> AssetScope::open_isolated(std::string_view host,
                                                                std::string_view relative_url_path) const {
  std::optional<fs::path> parent;
  {
    std::lock_guard lock(mutex_);
    parent = isolated_parent_;
  }
  auto name = isolated_folder_name(host);
  if (!parent || !name || relative_url_path.empty() || relative_url_path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(relative_url_path.substr(1));
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  // Normalised after decoding, so that an escaped ".." counts: "/a/%2e%2e/b" becomes "b", while
  // "/%2e%2e/b" becomes "../b" and is refused. "//etc" decodes to an absolute path, which would
  // replace the folder when joined to it, so it is refused too.
  const fs::path relative = fs::path(*decoded).lexically_normal();
  if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") return std::nullopt;
  const fs::path folder = resolved(*parent / *name);
  // Opened beneath the book's own folder: neither ".." nor a link leads out.
  auto opened = platform::open_beneath(folder, relative, O_RDONLY);
  if (!opened) return std::nullopt;
  return OpenedFile{folder / relative, std::move(*opened)};
}

std::string isolated_host(std::string_view folder_name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "f";
  // The unsigned type keeps bytes above 0x7F from giving a negative index. "ab" becomes "f6162".
  for (unsigned char c : folder_name) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::optional<std::string> isolated_folder_name(std::string_view host) {
  // One "f" plus two digits per byte makes a valid length odd and at least 3; a lone "f" would be
  // an empty name.
  if (host.size() < 3 || host.front() != 'f' || host.size() % 2 == 0) return std::nullopt;
  std::string name;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 1; i + 1 < host.size(); i += 2) {
    int hi = hex(host[i]), lo = hex(host[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    name += static_cast<char>(hi * 16 + lo);
  }
  // The explicit length 2 puts the NUL into the searched set; without it the text would end at the
  // slash.
  if (name == "." || name == ".." || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return std::nullopt;
  return name;
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must exist: "%41" gives "A" (4 * 16 + 1 = 65), "%4" gives nothing. A "+" stays
    // as it is.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The first slash belongs to the URL and is dropped, so the file path needs its own:
// "/%2Fhome%2Fa.txt" gives "/home/a.txt", but "/home/a.txt" gives nothing. The result is not yet
// checked against any allowed root.
std::optional<fs::path> asset_url_path_to_file(std::string_view url_path) {
  if (url_path.empty() || url_path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(url_path.substr(1));
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  fs::path p(*decoded);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace platform::shell
