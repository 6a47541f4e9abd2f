#pragma once
// Which local files pages may read through the local-file scheme: only the
// folders and files the studio allowed (cache root, HTML resource folder,
// share files handed to it, what the user chose in a native dialog).
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/beneath.hpp"

namespace platform::shell {

class AssetScope {
 public:
  // A folder allows everything below it; a file allows itself. Relative paths
  // are ignored. Safe from any thread.
  void allow(const std::filesystem::path& path);
  // The resolved file when `path` (absolute) lies inside an allowed root after
  // resolving links and "..", else nothing.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) const;

  struct OpenedFile {
    std::filesystem::path path;  // the resolved path (for its media type)
    platform::Fd fd;             // opened read-only beneath its root
  };
  // Resolves like resolve() and opens the file in the same step beneath the
  // allowed root's descriptor, so that a link swapped in after the check
  // cannot lead out of the root. Nothing when refused or not openable.
  std::optional<OpenedFile> open(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;  // canonical or lexically normal when absent
};

// Decodes "/<percent-encoded absolute path>" of a qv-asset URL path into the
// absolute file path; nothing for malformed escapes, NUL bytes or non-absolute.
std::optional<std::filesystem::path> asset_url_path_to_file(std::string_view url_path);

// Percent-decodes; nothing for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace platform::shell
