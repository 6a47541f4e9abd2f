/*
 * Decides whether a path may name a resource: the validator only accepts or refuses, while the
 * normalizer first strips leading slashes and turns backslashes into slashes, then returns the
 * result only if the validator accepts it.
 */
#include "zeft/resource_path.hpp"

#include <algorithm>

namespace zeft {

PackageResult<void> validate_resource_path(std::string_view path) {
  auto unsafe = [&] { return std::unexpected(PackageError::unsafe_path(std::string(path))); };
  if (path.empty() || path.size() > kMaxResourcePathLen) return unsafe();
  if (path.find('\0') != std::string_view::npos) return unsafe();
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // An empty segment means a leading, trailing or doubled slash: for "a/" start becomes 2, the
    // path's length, so the last segment is empty and the path is refused.
    if (segment.empty() || segment == "." || segment == ".." || segment.find(':') != std::string_view::npos) {
      return unsafe();
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return {};
}

PackageResult<std::string> normalize_resource_path(std::string_view path) {
  // Order matters: a leading backslash survives the slash removal and then
  // becomes a leading '/', which fails validation.
  const std::size_t first = path.find_first_not_of('/');
  // Input made only of slashes becomes empty here, which validation refuses.
  std::string normalized(first == std::string_view::npos ? std::string_view{} : path.substr(first));
  std::replace(normalized.begin(), normalized.end(), '\\', '/');
  if (auto valid = validate_resource_path(normalized); !valid) return std::unexpected(valid.error());
  return normalized;
}

}  // namespace zeft
