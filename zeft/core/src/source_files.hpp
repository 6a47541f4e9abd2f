// The files below a book's folder that go into its package: each one's
// resource path, checked name by name, in path order.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zeft/error.hpp"

namespace zeft::detail {

// A file to pack: its resource path, and its name below the root as found
// when that differs (a name that is not UTF-8). Kept in a sorted vector, the
// list costs little more than its texts for tens of thousands of files.
struct SourceFile {
  std::string path;
  std::string raw;  // empty when the same as `path`

  const std::string& relative() const { return raw.empty() ? path : raw; }
};
using SourceFiles = std::vector<SourceFile>;

// Whether `files` holds a file at resource path `path`.
bool lists(const SourceFiles& files, std::string_view path);

// Walks `root`; fails on a name that cannot be a resource path and on two
// names that come out as the same path.
PackageResult<SourceFiles> collect_files(const std::filesystem::path& root);

}  // namespace zeft::detail
