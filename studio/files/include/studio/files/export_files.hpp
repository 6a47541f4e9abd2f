#pragma once
// File helpers for imports and exports: listing a folder tree, the folder that
// unpacked HTML books live in, and saving one whole file atomically.
#include <cstddef>
#include <string_view>

#include "studio/files/results.hpp"

namespace studio::files {

inline constexpr std::size_t kListLimit = 5000;

// Relative paths ('/'-joined) of the files under `root`, hidden names skipped,
// sorted byte-wise.
JsonResult list_directory_files(std::string_view root);
JsonResult get_html_resource_root();
// Removes the unpacked folder "book-<id>" of a deleted book from the HTML
// resource folder. The id keeps only ASCII letters, digits, "_" and "-" (the
// pages name the folder the same way); an id left empty removes nothing.
JsonResult remove_html_resource_dir(std::string_view book_id);
// Writes the decoded bytes through a temporary sibling and renames it over
// the target; answers the saved path.
JsonResult save_exported_file(std::string_view path, std::string_view data_base64);

}  // namespace studio::files
