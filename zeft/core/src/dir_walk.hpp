// Recursive listing of the regular files below a directory. Links are never
// followed (neither to files nor to directories), and a directory that is
// its own ancestor (a bind-mount loop) ends the walk with an error.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "zeft/error.hpp"

namespace zeft::detail {

// Plain strings rather than paths: a book may hold tens of thousands of
// files, and a path object keeps every component of itself apart.
struct WalkedFile {
  std::string relative_path;  // below the root, names as found joined by '/'
};

// Invalid carrying the walk error's own text on failure.
PackageResult<std::vector<WalkedFile>> walk_regular_files(const std::filesystem::path& root);

}  // namespace zeft::detail
