/*
 * Walks a directory tree depth first and collects the relative path of each regular file, in the
 * order the file system lists them, unsorted. One Walk object carries the growing result, the
 * chain of open directories and the error text through the recursion. The first failure ends the
 * whole walk and drops what was collected.
 */
#include "dir_walk.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zeft::detail {
namespace {

// Device and inode together identify a directory whatever path leads to it; an inode number alone
// can repeat on another device.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct Walk {
  std::vector<WalkedFile> files;
  // Holds only the directories from the root down to the current one, not all those seen.
  std::vector<std::pair<DirId, std::string>> ancestors;
  std::string error;

  bool fail(const std::filesystem::path& path, const std::error_code& ec) {
    error = "IO error for operation on " + path.string() + ": " + ec.message();
    return false;
  }

  bool visit(const std::filesystem::path& dir, const std::string& relative) {
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0) return fail(dir, std::error_code(errno, std::system_category()));
    const DirId id{st.st_dev, st.st_ino};
    for (const auto& [ancestor, ancestor_path] : ancestors) {
      if (ancestor == id) {
        error = "File system loop found: " + dir.string() + " points to an ancestor " + ancestor_path;
        return false;
      }
    }
    ancestors.emplace_back(id, dir.string());

    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return fail(dir, ec);
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::filesystem::directory_entry& entry = *it;
      const auto status = entry.symlink_status(ec);
      if (ec) return fail(entry.path(), ec);
      const std::string name = entry.path().filename().native();
      // Avoids a leading slash at the root: "" and "a" give "a", then "a" and "b" give "a/b".
      std::string child_relative = relative.empty() ? name : relative + '/' + name;
      if (std::filesystem::is_directory(status)) {
        if (!visit(entry.path(), child_relative)) return false;
      } else if (std::filesystem::is_regular_file(status)) {
        files.push_back({std::move(child_relative)});
      }
      // Links, FIFOs, sockets and devices are not packed: a link may lead out
      // of the book, and reading a FIFO or device could block or never end.
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops normally and
    // the error is seen only here.
    if (ec) return fail(dir, ec);
    ancestors.pop_back();
    return true;
  }
};

}  // namespace

PackageResult<std::vector<WalkedFile>> walk_regular_files(const std::filesystem::path& root) {
  Walk walk;
  if (!walk.visit(root, {})) return std::unexpected(PackageError::invalid(walk.error));
  return std::move(walk.files);
}

}  // namespace zeft::detail
