/*
 * Measures, copies and deletes folder trees without leaving the folder they were given. Measuring
 * and copying follow a link only if its target resolves inside the boundary, and they remember
 * folders by device and inode so that cycles end. Both use an explicit stack of folders still to
 * visit. Deleting follows no links below its starting path: it works through open directory
 * descriptors and removes a link as an entry of its own.
 */
#include "studio/files/tree.hpp"

#include "studio/files/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace studio::files {
namespace {

using DirId = std::pair<dev_t, ino_t>;

// What a listing entry is once links are followed inside the boundary.
enum class Kind { Skip, Directory, Other };

// st describes the link's target, not the link, and has meaning only when kind is not Skip.
struct Resolved {
  Kind kind = Kind::Skip;
  struct stat st{};
};

// Only a link in the last component of p is checked against the boundary. For a plain entry the
// caller must already know that its parent lies inside.
Resolved classify(const fs::path& p, const fs::path& boundary) {
  Resolved r;
  struct stat lst{};
  if (::lstat(p.c_str(), &lst) != 0) return r;
  // A dangling link fails to resolve, so it is skipped like one that points outside.
  if (S_ISLNK(lst.st_mode) && !resolve_within(p, boundary)) return r;
  if (::stat(p.c_str(), &r.st) != 0) return r;
  r.kind = S_ISDIR(r.st.st_mode) ? Kind::Directory : Kind::Other;
  return r;
}

std::error_code last_error() { return {errno, std::system_category()}; }

// Empties the directory behind dir_fd but leaves the directory itself and the descriptor to the
// caller. It stops at the first failure, and what was deleted by then stays deleted.
std::expected<void, std::error_code> remove_contents(int dir_fd) {
  // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
  // duplicate. dir_fd is still needed for the calls below.
  int list_fd = ::dup(dir_fd);
  if (list_fd < 0) return std::unexpected(last_error());
  DIR* d = ::fdopendir(list_fd);
  if (d == nullptr) {
    // The error is saved first because close may overwrite errno.
    auto ec = last_error();
    ::close(list_fd);
    return std::unexpected(ec);
  }
  std::expected<void, std::error_code> result;
  errno = 0;
  while (dirent* ent = ::readdir(d)) {
    std::string_view name(ent->d_name);
    if (name == "." || name == "..") continue;
    struct stat st{};
    if (::fstatat(dir_fd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = std::unexpected(last_error());
      break;
    }
    if (S_ISDIR(st.st_mode)) {
      // If the entry became a link after the check above, O_NOFOLLOW makes the open fail instead
      // of descending into the target.
      int child = ::openat(dir_fd, ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        result = std::unexpected(last_error());
        break;
      }
      result = remove_contents(child);
      ::close(child);
      if (!result) break;
      // A directory can only be removed when empty, so its contents go first.
      if (::unlinkat(dir_fd, ent->d_name, AT_REMOVEDIR) != 0) {
        result = std::unexpected(last_error());
        break;
      }
    } else if (::unlinkat(dir_fd, ent->d_name, 0) != 0) {
      result = std::unexpected(last_error());
      break;
    }
    errno = 0;
  }
  ::closedir(d);
  return result;
}

}  // namespace

// Compares whole components, so /a/bc is not within /a/b, while a path is within itself. Nothing
// is resolved here: a ".." or a link in p must be gone already.
bool is_within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty()) continue;  // trailing separator of the root
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

// The boundary must be canonical already, since only p is resolved. A path that does not exist
// gives no result.
std::optional<fs::path> resolve_within(const fs::path& p, const fs::path& boundary_canonical) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  if (ec || !is_within(boundary_canonical, c)) return std::nullopt;
  return c;
}

// Adds up file sizes as a best effort: a folder that cannot be read contributes nothing, and a
// missing or refused start gives 0. Only folders are deduplicated, so a file and a link to it each
// add the file's size.
std::uint64_t dir_stats(const fs::path& folder, const fs::path& outer_boundary) {
  std::uint64_t total = 0;
  std::set<DirId> visited;
  std::vector<fs::path> stack;
  // The folder may be reached through a link inside the outer boundary; the
  // walk itself never leaves the folder.
  fs::path boundary;
  if (Resolved start = classify(folder, outer_boundary); start.kind == Kind::Directory) {
    // classify does not place a plain folder inside the outer boundary, so that is checked here.
    // The result becomes the tighter boundary for the walk.
    if (auto c = resolve_within(folder, outer_boundary)) {
      boundary = *c;
      visited.insert({start.st.st_dev, start.st.st_ino});
      stack.push_back(folder);
    }
  }
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      Resolved r = classify(p, boundary);
      if (r.kind == Kind::Directory) {
        if (visited.insert({r.st.st_dev, r.st.st_ino}).second) stack.push_back(p);
      } else if (r.kind == Kind::Other) {
        total += static_cast<std::uint64_t>(r.st.st_size);
      }
    }
  }
  return total;
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& src, const fs::path& dst,
                                                    const fs::path& outer_boundary) {
  std::set<DirId> visited;
  Resolved start = classify(src, outer_boundary);
  auto within = resolve_within(src, outer_boundary);
  if (start.kind != Kind::Directory || !within) return std::unexpected("无法读取源目录：" + os_error_text(ENOTDIR));
  const fs::path boundary = *within;
  // Recording the start keeps a link back to the source from being copied into the copy.
  visited.insert({start.st.st_dev, start.st.st_ino});
  std::vector<std::pair<fs::path, fs::path>> stack{{src, dst}};
  while (!stack.empty()) {
    auto [from, to] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return std::unexpected("无法创建目标目录：" + os_error_text(ec));
    fs::directory_iterator it(from, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      const fs::path target = to / p.filename();
      Resolved r = classify(p, boundary);
      if (r.kind == Kind::Directory) {
        // A folder with several names in the tree is copied once, under the name met first.
        if (visited.insert({r.st.st_dev, r.st.st_ino}).second) stack.emplace_back(p, target);
      } else if (r.kind == Kind::Other) {
        std::error_code copy_ec;
        // Files already at the destination are overwritten. A later failure returns at once and
        // leaves the files copied so far in place.
        fs::copy_file(p, target, fs::copy_options::overwrite_existing, copy_ec);
        if (copy_ec) return std::unexpected("复制缓存文件失败：" + os_error_text(copy_ec));
      }
    }
    // A failed increment also ends the loop, so the error has to be told apart from a normal end
    // here.
    if (ec) return std::unexpected("无法读取源目录：" + os_error_text(ec));
  }
  return {};
}

// A link given as p is itself unlinked and its target is untouched. A missing path is an error,
// not a success.
std::expected<void, std::error_code> remove_tree(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(p.c_str()) != 0) return std::unexpected(last_error());
    return {};
  }
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  auto r = remove_contents(fd);
  ::close(fd);
  if (!r) return r;
  if (::rmdir(p.c_str()) != 0) return std::unexpected(last_error());
  return {};
}

}  // namespace studio::files
