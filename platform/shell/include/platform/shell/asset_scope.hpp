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

  // Each folder directly below `parent` is served under an origin of its own,
  // qv-asset://<isolated_host(folder name)>/<path inside the folder>, so that a
  // page shown from one folder (an unpacked HTML book) can reach no file
  // outside it. Absolute parents only.
  void isolate(const std::filesystem::path& parent);
  // Opens `relative_url_path` ("/a/b.css", percent-encoded) beneath the
  // folder that `host` names; nothing for an unknown host, a path that leaves
  // the folder, or a file that cannot be opened.
  std::optional<OpenedFile> open_isolated(std::string_view host, std::string_view relative_url_path) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;  // canonical or lexically normal when absent
  std::optional<std::filesystem::path> isolated_parent_;
};

// The host of an isolated folder: "f" and the folder name's bytes in lower-case
// hexadecimal (hosts are case-insensitive and limited in their characters).
std::string isolated_host(std::string_view folder_name);
// The folder name a host stands for; nothing when the host is not such a name
// or the name is not one plain path segment.
std::optional<std::string> isolated_folder_name(std::string_view host);

// Decodes "/<percent-encoded absolute path>" of a qv-asset URL path into the
// absolute file path; nothing for malformed escapes, NUL bytes or non-absolute.
std::optional<std::filesystem::path> asset_url_path_to_file(std::string_view url_path);

// Percent-decodes; nothing for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace platform::shell
