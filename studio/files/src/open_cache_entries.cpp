#include "studio/files/open_cache_entries.hpp"

#include "studio/base64/base64.hpp"
#include "studio/files/text.hpp"
#include "studio/files/tree.hpp"

#include "platform/beneath.hpp"
#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <cstdio>
#include <vector>

namespace fs = std::filesystem;

namespace studio::files {
namespace {

// Children of a folder, read up front so that removing them cannot disturb
// the listing. Empty when the folder cannot be listed.
std::expected<std::vector<fs::path>, std::error_code> list_children(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return std::unexpected(ec);
  std::vector<fs::path> out;
  for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

std::string entry_name_of(const fs::path& p) { return lossy_utf8(p.filename().native()); }

fs::path canonical_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

bool is_entry_name(std::string_view name) { return name.starts_with("flip-") || name.starts_with("bytes-"); }

std::expected<fs::path, std::string> resolve_cache_relative_path(std::string_view root_text, std::string_view rel,
                                                                 bool final_link_allowed) {
  if (trim_white_space(rel).empty()) return std::unexpected(std::string("缓存相对路径为空。"));
  const auto illegal = [&] { return std::unexpected("非法缓存路径：" + std::string(rel)); };
  const std::string_view text = trim_white_space(rel);
  if (text.find('\0') != std::string_view::npos) return illegal();
  // A leading separator is a root; "X:" at the start is a drive prefix.
  if (text.front() == '/' || text.front() == '\\') return illegal();
  if (text.size() >= 2 && text[1] == ':' && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')))
    return illegal();
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part == "..") return illegal();
    if (part == ".") {
      if (first) return illegal();
    } else if (!part.empty()) {
      parts.push_back(part);
    }
    if (!part.empty()) first = false;
    start = end + 1;
  }
  if (parts.empty()) return illegal();

  const fs::path root = path_argument(root_text);
  if (!root.is_absolute() || root.native().find('\0') != std::string::npos)
    return std::unexpected("缓存路径必须是绝对路径：" + std::string(root_text));
  fs::path joined = root;
  for (auto part : parts) joined /= fs::path(part);

  // No link on the way may lead out of the root.
  std::error_code ec;
  const fs::path root_c = fs::weakly_canonical(root, ec);
  if (ec) return illegal();
  const fs::path checked = final_link_allowed ? joined.parent_path() : joined;
  const fs::path checked_c = fs::weakly_canonical(checked, ec);
  if (ec || !is_within(root_c, checked_c)) return illegal();
  return joined;
}

namespace {

// Writes all of `bytes`; the errno of a failed write.
std::optional<int> write_all(int fd, const std::vector<std::uint8_t>& bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

// The target's place below the root: the root as given and the path below it.
struct Beneath {
  fs::path root;
  fs::path relative;
};

// Links inside the root were resolved by the check; the open then follows
// the resolved folders beneath the resolved root, so a link swapped in later
// is refused rather than followed.
std::expected<Beneath, std::string> beneath_root(std::string_view root, std::string_view rel) {
  auto target = resolve_cache_relative_path(root, rel);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  const fs::path root_c = fs::weakly_canonical(path_argument(root), ec);
  if (ec) return std::unexpected("非法缓存路径：" + std::string(rel));
  const fs::path parent_c = fs::weakly_canonical(target->parent_path(), ec);
  if (ec) return std::unexpected("非法缓存路径：" + std::string(rel));
  return Beneath{root_c, parent_c.lexically_relative(root_c) / target->filename()};
}

}  // namespace

// Every open starts from the root's descriptor (platform::open_beneath), so a
// folder swapped for a link after the path checks cannot lead outside.
JsonResult write_open_cache_chunk(std::string_view root, std::string_view rel, std::string_view data_base64,
                                  bool append) {
  auto place = beneath_root(root, rel);
  if (!place) return std::unexpected(place.error());
  auto dir = platform::open_dir_beneath(place->root, place->relative.parent_path(), /*create=*/true);
  if (!dir) return std::unexpected("无法创建缓存子目录：" + os_error_text(dir.error()));
  auto bytes = studio::base64::decode(trim_white_space(data_base64));
  if (!bytes) return std::unexpected("缓存数据块编码无效：" + bytes.error());
  const std::string name = place->relative.filename().string();

  if (append) {
    const int fd = ::openat(dir->get(), name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected("无法打开缓存文件：" + os_error_text(errno));
    platform::Fd file(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::unexpected("写入缓存失败：" + os_error_text(errno));
    // A slice that does not fit is taken back whole: the file stays as it was.
    if (auto err = write_all(fd, *bytes)) {
      const int truncated = ::ftruncate(fd, st.st_size);
      return std::unexpected("写入缓存失败：" + os_error_text(*err) +
                             (truncated == 0 ? std::string() : "；无法恢复原文件：" + os_error_text(errno)));
    }
    if (::close(file.release()) != 0) return std::unexpected("写入缓存失败：" + os_error_text(errno));
    return Json(nullptr);
  }

  // A new content goes to a unique sibling that replaces the old file only
  // once complete, so a full disk never costs the old entry.
  struct stat st{};
  if (::fstatat(dir->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    return std::unexpected("无法打开缓存文件：" + os_error_text(EISDIR));
  }
  const std::string temp = ".qv-tmp-" + platform::unique_token() + "-" + name.substr(0, 64);
  const int fd = ::openat(dir->get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("无法打开缓存文件：" + os_error_text(errno));
  std::optional<int> err = write_all(fd, *bytes);
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::renameat(dir->get(), temp.c_str(), dir->get(), name.c_str()) != 0) err = errno;
  if (err) {
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return std::unexpected("写入缓存失败：" + os_error_text(*err));
  }
  return Json(nullptr);
}

BytesResult read_open_cache_file(std::string_view root, std::string_view rel) {
  auto place = beneath_root(root, rel);
  if (!place) return std::unexpected(place.error());
  auto file = platform::open_beneath(place->root, place->relative, O_RDONLY | O_NOFOLLOW);
  if (!file) return std::unexpected("读取缓存文件失败：" + os_error_text(file.error()));
  const int fd = file->get();
  std::vector<std::uint8_t> out;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("读取缓存文件失败：" + os_error_text(errno));
    }
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

JsonResult delete_open_cache_entry_dir(std::string_view root, std::string_view name_text) {
  const std::string_view name = trim_white_space(name_text);
  if (!is_entry_name(name)) return Json(nullptr);
  auto target = resolve_cache_relative_path(root, name, /*final_link_allowed=*/true);
  if (!target) return std::unexpected(target.error());
  std::error_code ec;
  if (fs::is_directory(*target, ec)) {
    // A link to a folder is removed itself; what it points to stays.
    if (auto removed = remove_tree(*target); !removed)
      return std::unexpected("无法删除缓存条目：" + os_error_text(removed.error()));
  }
  return Json(nullptr);
}

JsonResult open_cache_stats(std::string_view root_text) {
  const fs::path root = path_argument(root_text);
  std::uint64_t entries = 0, bytes = 0;
  if (auto children = list_children(root)) {
    const fs::path boundary = canonical_or_self(root);
    for (const auto& child : *children) {
      if (!is_entry_name(entry_name_of(child))) continue;
      ++entries;
      bytes += dir_stats(child, boundary);
    }
  }
  Json out = Json::object();
  out["entries"] = entries;
  out["bytes"] = bytes;
  return out;
}

JsonResult clear_open_cache(std::string_view root_text) {
  const fs::path root = path_argument(root_text);
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return Json(std::uint64_t{0});
  auto children = list_children(root);
  if (!children) return std::unexpected("无法读取缓存目录：" + os_error_text(children.error()));
  const fs::path boundary = canonical_or_self(root);
  std::uint64_t freed = 0;
  for (const auto& child : *children) {
    const std::string name = entry_name_of(child);
    if (!is_entry_name(name)) continue;
    const std::uint64_t size = dir_stats(child, boundary);
    if (auto removed = remove_tree(child); !removed)
      return std::unexpected("无法删除缓存条目 " + name + "：" + os_error_text(removed.error()));
    freed += size;
  }
  return Json(freed);
}

JsonResult migrate_open_cache(std::string_view from_text, std::string_view to_text) {
  const fs::path from = path_argument(from_text);
  const fs::path to = path_argument(to_text);
  std::error_code ec;
  if (from.empty() || !fs::is_directory(from, ec)) return Json(std::uint64_t{0});
  const fs::path from_c = fs::canonical(from, ec);
  if (ec) return Json(std::uint64_t{0});
  if (to.empty()) return std::unexpected("无法创建目标目录：" + os_error_text(ENOENT));
  const fs::path to_c = fs::canonical(to, ec);
  if (!ec && to_c == from_c) return Json(std::uint64_t{0});
  // Moving a cache into its own sub-folder, or into a folder that holds it,
  // would copy a folder into itself or replace the source with a target.
  fs::path to_w = to_c;
  if (ec) {
    to_w = fs::weakly_canonical(to, ec);
    if (ec || to_w.empty()) to_w = fs::absolute(to, ec).lexically_normal();
    if (to_w == from_c) return Json(std::uint64_t{0});
  }
  if (is_within(from_c, to_w) || is_within(to_w, from_c))
    return std::unexpected(std::string("新缓存位置不能位于旧缓存目录之内，也不能包含旧缓存目录。"));

  fs::create_directories(to, ec);
  if (ec) return std::unexpected("无法创建目标目录：" + os_error_text(ec));
  auto children = list_children(from);
  if (!children) return std::unexpected("无法读取旧缓存目录：" + os_error_text(children.error()));

  std::uint64_t moved = 0;
  for (const auto& source : *children) {
    if (!is_entry_name(entry_name_of(source))) continue;
    const fs::path target = to / source.filename();
    const std::uint64_t size = dir_stats(source, from_c);
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0) {
      if (auto removed = remove_tree(target); !removed)
        return std::unexpected("目标位置已有同名缓存，无法覆盖：" + os_error_text(removed.error()));
    }
    if (::rename(source.c_str(), target.c_str()) != 0) {
      // Another file system: copy, then remove the source.
      struct stat sst{};
      if (::lstat(source.c_str(), &sst) != 0) return std::unexpected("无法读取源目录：" + os_error_text(errno));
      if (S_ISLNK(sst.st_mode)) {
        fs::copy_symlink(source, target, ec);
        if (ec) return std::unexpected("复制缓存文件失败：" + os_error_text(ec));
      } else if (S_ISDIR(sst.st_mode)) {
        if (auto copied = copy_dir_recursive(source, target, from_c); !copied) return std::unexpected(copied.error());
      } else {
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return std::unexpected("复制缓存文件失败：" + os_error_text(ec));
      }
      if (auto removed = remove_tree(source); !removed)
        return std::unexpected("无法删除旧缓存：" + os_error_text(removed.error()));
    }
    moved += size;
  }
  return Json(moved);
}

JsonResult open_cache_same_folder(std::string_view from_text, std::string_view to_text) {
  const fs::path from = path_argument(from_text);
  const fs::path to = path_argument(to_text);
  if (from.empty() || to.empty() || !from.is_absolute() || !to.is_absolute()) return Json(false);
  std::error_code ec_from, ec_to;
  const fs::path from_c = fs::canonical(from, ec_from);
  const fs::path to_c = fs::canonical(to, ec_to);
  if (!ec_from && !ec_to) {
    if (from_c == to_c) return Json(true);
    // Two names of one folder (a case-insensitive mount, a bind mount) share device and inode.
    struct stat a{}, b{};
    return Json(::stat(from_c.c_str(), &a) == 0 && ::stat(to_c.c_str(), &b) == 0 && S_ISDIR(a.st_mode) &&
                a.st_dev == b.st_dev && a.st_ino == b.st_ino);
  }
  // A folder that does not exist yet is one folder with another only when
  // both resolve to the same text as far as they exist.
  std::error_code ec;
  const fs::path from_w = fs::weakly_canonical(from, ec);
  if (ec) return Json(false);
  const fs::path to_w = fs::weakly_canonical(to, ec);
  if (ec) return Json(false);
  return Json(from_w == to_w);
}

}  // namespace studio::files
