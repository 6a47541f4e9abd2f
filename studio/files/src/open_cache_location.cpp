/*
 * Finds, changes and opens the folder that holds the open-file cache. The choice is stored as the
 * "root" string of a small JSON file; when that file is missing or unusable, the open-cache folder
 * under the app data directory is used. Reads look the choice up again on each call, so no copy
 * here can go stale. A change creates and probes the new folder first and replaces the JSON file
 * last, so a refused folder leaves the old choice in force.
 */
#include "studio/files/open_cache_location.hpp"

#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "studio/files/app_data.hpp"
#include "studio/files/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace studio::files {
namespace {

constexpr const char* kProbeName = ".qv-write-probe";

// The root named by the location file, if it names a usable one.
std::optional<fs::path> configured_root() {
  std::ifstream in(cache_location_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  // A byte order mark is itself valid UTF-8, so it needs its own test.
  if (!is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // With exceptions off, malformed text comes back as a discarded value instead of throwing.
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("root");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  std::string_view root = trim_white_space(it->get_ref<const std::string&>());
  if (root.empty()) return std::nullopt;
  fs::path p = path_argument(root);
  // A relative root would move with the working directory. The empty path that path_argument gives
  // for an embedded NUL is dropped here too.
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

// write may take only part of the data, so the rest is offered again: of 10 bytes with 4 taken, 6
// remain. EINTR means a signal came before any byte was written, so the same call is repeated.
std::error_code write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes `text` to a fresh sibling and renames it over `target`, so that a
// crash never leaves the target half written.
std::error_code replace_file(const fs::path& target, std::string_view text) {
  // The temporary sits beside the target because rename cannot cross file systems.
  std::string name = ".";
  name.append(target.filename().string()).append(".").append(platform::unique_token(12));
  const fs::path temp = target.parent_path() / name;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code ec = write_all(fd, text);
  // The data is flushed before the rename; otherwise a crash could leave the target's name on
  // incomplete content.
  if (!ec && ::fsync(fd) != 0) ec = {errno, std::system_category()};
  if (::close(fd) != 0 && !ec) ec = {errno, std::system_category()};
  if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = {errno, std::system_category()};
  if (ec) ::unlink(temp.c_str());
  return ec;
}

}  // namespace

JsonResult get_open_cache_default_root() {
  auto dir = app_data_dir();
  if (!dir) return std::unexpected("无法获取应用数据目录：" + dir.error());
  const fs::path root = *dir / "open-cache";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("无法创建默认缓存目录：" + os_error_text(ec));
  return Json(display_form(root));
}

// A configured folder that has gone missing is created again. If that fails, the caller gets the
// error rather than a silent switch to the default folder.
JsonResult get_open_cache_root() {
  fs::path root;
  if (auto configured = configured_root()) {
    root = *configured;
  } else {
    auto dir = app_data_dir();
    if (!dir) return std::unexpected("无法获取应用数据目录：" + dir.error());
    root = *dir / "open-cache";
  }
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("无法创建缓存目录：" + os_error_text(ec));
  return Json(display_form(root));
}

JsonResult set_open_cache_root(std::string_view path) {
  const fs::path root = path_argument(path);
  if (root.empty() || !root.is_absolute()) return std::unexpected(std::string("缓存位置必须是完整路径。"));
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("无法创建目录：" + os_error_text(ec));

  // Prove the folder is writable. O_NOFOLLOW: a planted link must not make us
  // truncate a file elsewhere.
  const fs::path probe = root / kProbeName;
  // Without O_EXCL, a probe left behind by an interrupted run is emptied and used again.
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected("这个目录不可写：" + os_error_text(errno));
  ec = write_all(fd, "ok");
  if (::close(fd) != 0 && !ec) ec = {errno, std::system_category()};
  if (ec) {
    ::unlink(probe.c_str());
    return std::unexpected("这个目录不可写：" + os_error_text(ec));
  }
  ::unlink(probe.c_str());

  const fs::path file = cache_location_file();
  fs::create_directories(file.parent_path(), ec);
  if (ec) return std::unexpected("无法写入缓存位置配置：" + os_error_text(ec));
  const std::string shown = display_form(root);
  Json doc = Json::object();
  doc["root"] = shown;
  ec = replace_file(file, doc.dump());
  if (ec) return std::unexpected("无法写入缓存位置配置：" + os_error_text(ec));
  return Json(shown);
}

// Unlike set_open_cache_root, this accepts a relative path and resolves it against the working
// directory. It creates nothing, and a folder that cannot be examined is reported as missing.
JsonResult reveal_open_cache_root(std::string_view root_text) {
  const fs::path root = path_argument(root_text);
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec))
    return std::unexpected(std::string("缓存目录不存在，可能还未创建。"));
  fs::path absolute = fs::absolute(root, ec);
  if (ec) return std::unexpected("无法打开资源管理器：" + os_error_text(ec));
  auto opened = platform::open_uri(absolute.string());
  if (!opened) return std::unexpected("无法打开资源管理器：" + opened.error());
  return Json(nullptr);
}

}  // namespace studio::files
