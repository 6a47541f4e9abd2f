#pragma once
// The entry folders ("flip-…", "bytes-…") under an open-file cache root: slice
// writes, whole-file reads, counting, clearing, deleting and moving them. The
// page names the root in every call.
#include <filesystem>
#include <string_view>

#include "studio/files/results.hpp"

namespace studio::files {

// True for names that begin with "flip-" or "bytes-".
bool is_entry_name(std::string_view name);

// The path of `rel` (parts joined with '/' or '\') below `root`; refuses
// anything that could leave the root. With `final_link_allowed`, the last part
// may itself be a link (it is then not followed by the check).
std::expected<std::filesystem::path, std::string> resolve_cache_relative_path(std::string_view root,
                                                                              std::string_view rel,
                                                                              bool final_link_allowed = false);

JsonResult write_open_cache_chunk(std::string_view root, std::string_view rel, std::string_view data_base64,
                                  bool append);
BytesResult read_open_cache_file(std::string_view root, std::string_view rel);
JsonResult delete_open_cache_entry_dir(std::string_view root, std::string_view name);
JsonResult open_cache_stats(std::string_view root);
JsonResult clear_open_cache(std::string_view root);
JsonResult migrate_open_cache(std::string_view from, std::string_view to);
// Whether both paths name one folder as the file system resolves them (links,
// ".." and letter case as the file system treats them); answers a boolean.
JsonResult open_cache_same_folder(std::string_view from, std::string_view to);

}  // namespace studio::files
