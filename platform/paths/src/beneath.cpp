/*
 * Opens files and folders below a root descriptor, so that names are resolved from a folder
 * already held. Both public calls split the path with components_of, open the root and try openat2
 * first. An empty optional from try_openat2 means the call is unavailable and leads to walk_dirs;
 * an error inside it is a real answer. Fd closes the intermediate descriptors on every return.
 */
#include "platform/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <cerrno>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::atomic<bool> g_openat2{true};

// The components of a relative path; "." dropped, anything leaving it refused.
std::expected<std::vector<std::string>, int> components_of(const fs::path& relative) {
  if (relative.is_absolute() || relative.has_root_name()) return std::unexpected(EXDEV);
  std::vector<std::string> parts;
  for (const fs::path& part : relative) {
    const std::string& name = part.native();
    if (name == "..") return std::unexpected(EXDEV);
    if (name.empty() || name == ".") continue;
    parts.push_back(name);
  }
  return parts;
}

std::expected<Fd, int> open_root(const fs::path& root) {
  // O_PATH suffices because the descriptor only anchors later lookups. A link at the root itself
  // is followed.
  const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

// openat2 beneath `dir`; nullopt when the kernel (or a sandbox) lacks it.
std::optional<std::expected<Fd, int>> try_openat2(int dir, const std::string& path, int flags, unsigned mode) {
  if (!g_openat2.load()) return std::nullopt;
  struct open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  // openat2 rejects a non-zero mode when nothing is created, so a plain open passes 0.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  // EAGAIN can mean that a rename raced with the lookup, so it is retried like an interrupted
  // call.
  do {
    fd = ::syscall(SYS_openat2, dir, path.c_str(), &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (fd >= 0) return std::expected<Fd, int>(Fd(static_cast<int>(fd)));
  if (errno == ENOSYS || errno == EPERM || errno == E2BIG) return std::nullopt;
  return std::expected<Fd, int>(std::unexpected(errno));
}

// One O_NOFOLLOW step per folder from `start`, creating folders when asked.
std::expected<Fd, int> walk_dirs(Fd start, const std::vector<std::string>& parts, std::size_t count, bool create) {
  Fd dir = std::move(start);
  for (std::size_t i = 0; i < count; ++i) {
    // An existing name is accepted here; the open below decides whether it is a real folder.
    if (create && ::mkdirat(dir.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    const int next = ::openat(dir.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return std::unexpected(errno);
    // The assignment closes the parent, which is no longer needed once the child is open.
    dir = Fd(next);
  }
  return dir;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

void set_openat2_enabled(bool enabled) { g_openat2.store(enabled); }

std::expected<Fd, int> open_beneath(const fs::path& root, const fs::path& relative, int flags, unsigned mode) {
  auto parts = components_of(relative);
  if (!parts) return std::unexpected(parts.error());
  // Opening needs a final name, and parts->size() - 1 below relies on there being one.
  if (parts->empty()) return std::unexpected(EINVAL);
  auto root_fd = open_root(root);
  if (!root_fd) return root_fd;
  if (auto opened = try_openat2(root_fd->get(), joined(*parts, parts->size()), flags, mode)) return std::move(*opened);
  // For "a/b/c" this walks a and b; c is then opened with the caller's flags.
  auto dir = walk_dirs(std::move(*root_fd), *parts, parts->size() - 1, false);
  if (!dir) return dir;
  int fd;
  do {
    fd = ::openat(dir->get(), parts->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return Fd(fd);
}

std::expected<Fd, int> open_dir_beneath(const fs::path& root, const fs::path& relative, bool create) {
  auto parts = components_of(relative);
  if (!parts) return std::unexpected(parts.error());
  auto root_fd = open_root(root);
  if (!root_fd || parts->empty()) return root_fd;
  if (auto opened = try_openat2(root_fd->get(), joined(*parts, parts->size()), O_PATH | O_DIRECTORY, 0)) {
    // Only a missing folder with create set goes on to the walk; other errors are final.
    if (opened->has_value() || !create || opened->error() != ENOENT) return std::move(*opened);
  }
  // Creating walks folder by folder: each step starts from a folder already
  // held, so a link swapped in cannot redirect the later ones.
  return walk_dirs(std::move(*root_fd), *parts, parts->size(), create);
}

}  // namespace platform
