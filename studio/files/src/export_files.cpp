/*
 * Lists folder trees for imports, keeps the folder that unpacked HTML books live in, and writes
 * finished exports to disk. The listing walks with its own stack and reports paths relative to the
 * chosen folder. The two HTML resource functions share no state in memory; they meet only in the
 * folder name "html-resources", which must stay the same in both. Saving goes in a fixed order:
 * check the target, decode, create the parent folder, write a temporary sibling, then rename it
 * into place.
 */
#include "studio/files/export_files.hpp"

#include "studio/base64/base64.hpp"

#include "platform/paths.hpp"
#include "studio/files/app_data.hpp"
#include "studio/files/text.hpp"
#include "studio/files/tree.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace studio::files {

JsonResult list_directory_files(std::string_view root_text) {
  const fs::path root = path_argument(root_text);
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return std::unexpected(std::string("所选路径不是文件夹。"));
  // The canonical root is only the limit for links; the walk itself uses the path as given.
  const fs::path boundary = fs::canonical(root, ec);
  if (ec) return std::unexpected(std::string("所选路径不是文件夹。"));

  std::vector<std::string> files;
  using DirId = std::pair<dev_t, ino_t>;
  // A folder is listed under every path that reaches it (its own and a link's),
  // so a page finds it by either. Cycles end at a folder already on the path
  // being walked, and each folder a link points at is walked through links once.
  struct Pending {
    fs::path dir;
    std::string prefix;  // relative prefix (raw bytes, '/'-joined)
    // Identities of the folders from the root down to and including `dir`, kept per path so that
    // sibling branches do not block each other.
    std::vector<DirId> ancestors;
  };
  std::set<DirId> linked;
  struct stat st{};
  std::vector<Pending> stack;
  if (::stat(root.c_str(), &st) == 0) stack.push_back({root, "", {{st.st_dev, st.st_ino}}});
  while (!stack.empty()) {
    Pending next = std::move(stack.back());
    stack.pop_back();
    // A folder that cannot be opened sets `ec`, so the loop is skipped and the rest of the tree is
    // still listed.
    fs::directory_iterator it(next.dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      const std::string name = p.filename().native();
      if (name.starts_with('.')) continue;
      struct stat lst{};
      if (::lstat(p.c_str(), &lst) != 0) continue;
      // Links are followed only while they stay inside the listed folder.
      if (S_ISLNK(lst.st_mode) && !resolve_within(p, boundary)) continue;
      // `lst` describes the entry itself and `st` what it leads to, so a link to a regular file is
      // listed as a file under the link's name.
      if (::stat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        const DirId id{st.st_dev, st.st_ino};
        // With root/a/up linking to root, the chain at "a" is {root, a}; "up" has root's identity
        // and is not entered.
        if (std::find(next.ancestors.begin(), next.ancestors.end(), id) != next.ancestors.end()) continue;
        // Only links enter `linked`, so a real folder is still walked under its own path. With
        // links x and y both pointing to d, d is listed as "d/" and under whichever link is met
        // first.
        if (S_ISLNK(lst.st_mode) && !linked.insert(id).second) continue;
        std::vector<DirId> chain = next.ancestors;
        chain.push_back(id);
        stack.push_back({p, next.prefix + name + "/", std::move(chain)});
      } else if (S_ISREG(st.st_mode)) {
        files.push_back(lossy_utf8(next.prefix + name));
        // Exactly 5000 files still pass; the next one fails the whole listing instead of cutting
        // it short.
        if (files.size() > kListLimit)
          return std::unexpected("文件夹内文件超过 " + std::to_string(kListLimit) + " 个，请改用 ZIP 导入。");
      }
    }
    ec.clear();
  }
  // Directory order is unspecified, so sorting makes the answer repeatable; by bytes, "B" comes
  // before "a".
  std::sort(files.begin(), files.end());
  Json out = Json::array();
  for (auto& f : files) out.push_back(std::move(f));
  return out;
}

JsonResult get_html_resource_root() {
  auto dir = app_data_dir();
  if (!dir) return std::unexpected("无法获取应用数据目录：" + dir.error());
  const fs::path root = *dir / "html-resources";
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("无法创建 HTML 资源目录：" + os_error_text(ec));
  return Json(display_form(root));
}

JsonResult remove_html_resource_dir(std::string_view book_id) {
  std::string id;
  for (char c : book_id) {
    // Dropping separators and dots keeps the result a single folder name: "../x" becomes "x" and
    // leads to "book-x".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') id += c;
  }
  if (id.empty()) return Json(nullptr);
  auto dir = app_data_dir();
  if (!dir) return std::unexpected("无法获取应用数据目录：" + dir.error());
  const fs::path folder = *dir / "html-resources" / ("book-" + id);
  std::error_code ec;
  // The link test comes first because is_directory is false for a link whose target is gone. A
  // folder that does not exist is no failure and answers null.
  if (fs::is_symlink(folder, ec) || fs::is_directory(folder, ec)) {
    // A link is removed itself; what it points to stays.
    if (auto removed = remove_tree(folder); !removed)
      return std::unexpected("无法删除 HTML 书刊的解包目录：" + os_error_text(removed.error()));
  }
  return Json(nullptr);
}

namespace {

// "<stem>.writing-<pid>-<unique>": unique per call, so saves that share a stem
// (logo.png, logo.svg) never write through the same file.
fs::path temporary_sibling(const fs::path& target) {
  fs::path temp = target;
  // Staying in the target's folder keeps the later rename within one directory; "logo.png" becomes
  // "logo.writing-" plus the process id and token.
  temp.replace_extension(".writing-" + std::to_string(::getpid()) + "-" + platform::unique_token(10));
  return temp;
}

std::error_code write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  // O_EXCL makes an existing file or link of this name an error instead of something to write
  // through.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  std::error_code ec;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = {errno, std::system_category()};
      break;
    }
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close; an earlier error is kept as the cause.
  if (::close(fd) != 0 && !ec) ec = {errno, std::system_category()};
  return ec;
}

}  // namespace

JsonResult save_exported_file(std::string_view path_text, std::string_view data_base64) {
  const std::string_view trimmed = trim_white_space(path_text);
  if (trimmed.empty()) return std::unexpected(std::string("没有选择保存位置。"));
  const fs::path target(trimmed);
  if (!target.is_absolute() || trimmed.find('\0') != std::string_view::npos)
    return std::unexpected(std::string("保存位置必须是完整路径，请重新选择。"));
  std::error_code ec;
  if (fs::is_directory(target, ec)) return std::unexpected(std::string("所选位置是文件夹，请填写文件名后再保存。"));
  // Decoding comes before any folder is created, so bad data leaves the disk untouched.
  auto bytes = studio::base64::decode(trim_white_space(data_base64));
  if (!bytes) return std::unexpected("导出数据解码失败：" + bytes.error());
  fs::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected("无法创建保存目录：" + os_error_text(ec));

  const fs::path temp = temporary_sibling(target);
  ec = write_file(temp, *bytes);
  // rename replaces an existing target in one step, so a failed write leaves the old file as it
  // was.
  if (!ec && ::rename(temp.c_str(), target.c_str()) != 0) ec = {errno, std::system_category()};
  if (ec) {
    ::unlink(temp.c_str());
    return std::unexpected("写入成品失败：" + os_error_text(ec));
  }
  return Json(display_form(target));
}

}  // namespace studio::files
