#include "platform/shell/asset_scope.hpp"

#include <fcntl.h>

#include <algorithm>

namespace platform::shell {

namespace fs = std::filesystem;
namespace {

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(p, ec);
  return ec ? p.lexically_normal() : r;
}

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
    fs::path relative = target.lexically_relative(root);
    auto opened = relative.empty() || relative == "."
                      // A file allowed on its own: opened from its folder, never through a link.
                      ? platform::open_beneath(root.parent_path(), root.filename(), O_RDONLY | O_NOFOLLOW)
                      : platform::open_beneath(root, relative, O_RDONLY);
    if (opened) return OpenedFile{target, std::move(*opened)};
  }
  return std::nullopt;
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
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::optional<fs::path> asset_url_path_to_file(std::string_view url_path) {
  if (url_path.empty() || url_path.front() != '/') return std::nullopt;
  auto decoded = percent_decode(url_path.substr(1));
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
  fs::path p(*decoded);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

}  // namespace platform::shell
