/*
 * Carries an export from an empty staging folder to a finished folder or book program. A start
 * creates the folder and registers its id; the three write forms look that id up and meet in
 * write_contents, which puts the files on disk. An export then ends through cancel,
 * commit_directory or finish, which remove both the folder and the table entry. Refusals that the
 * caller can correct, such as a bad path, leave the session open. Calls share the session table
 * and the last used millisecond, while the configuration is only read.
 */
#include "studio/export/export_service.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include <platform/desktop.hpp>
#include <platform/paths.hpp>

#include "studio/base64/base64.hpp"
#include "studio/export/output_name.hpp"
#include "studio/export/text.hpp"
#include "studio/export/write_frames.hpp"

namespace studio::exporting {
namespace fs = std::filesystem;

namespace {

// Removes the whole session folder (the parent of the project directory);
// errors are dropped.
void remove_session_directory(const fs::path& project_dir) {
  std::error_code ec;
  const fs::path parent = project_dir.parent_path();
  // A bare relative name has no parent; then the project directory itself is removed.
  fs::remove_all(parent.empty() ? project_dir : parent, ec);
}

// The relative path of a write, checked and split; nothing when refused.
std::optional<std::vector<std::string>> split_relative_path(const std::string& path) {
  // Trimming serves only this blank test; the path keeps its own spaces.
  if (text::trim_unicode_whitespace(path).empty()) return std::nullopt;
  if (path.find(':') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  // A NUL would silently cut the name short at the system call.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (path.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The <= lets a path ending in '/' yield one last empty part, which is dropped; start then
  // passes the size and ends the loop. "a//./b.txt" gives "a" and "b.txt".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    // Refused even where it would stay inside the project, as in "a/../b", so the parts never need
    // resolving.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

// Extension as a file manager would read it: after the last '.' of the last
// component, none for a name that starts with its only '.'.
std::string extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // "book.tar.gz" gives "gz", while ".exe" gives nothing because its only dot comes first.
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot + 1));
}

// A book program's save path: a ".exe" name anywhere; where programs carry no suffix, any
// proper file name (not hidden, not a folder reference), since a title may hold a dot.
bool program_path_accepted(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  if (text::ascii_lower(extension_of(path)) == "exe") return true;
  // Where programs have a suffix, a name without ".exe" ends here. Elsewhere "Notes v1.2" goes on
  // to the name check and passes, while ".notes" fails it.
  if (!platform::executable_suffix().empty() || path.back() == '/') return false;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return !name.empty() && name.front() != '.';
}

std::string errno_text(int err) { return std::generic_category().message(err); }

// Closes the file on early returns; the normal path closes by hand because it needs the result.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes the whole content, creating or truncating the file.
std::expected<void, std::string> write_whole_file(const fs::path& target, std::string_view content) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wb"));
  if (!file) return std::unexpected(errno_text(errno));
  // Empty content skips the write but still leaves an empty file. On failure errno is read before
  // the file is closed, which could change it.
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) {
    return std::unexpected(errno_text(errno));
  }
  // Buffered bytes may reach the disk only at this close, so a full disk can show up here first.
  // Releasing the pointer beforehand prevents a second close.
  if (std::fclose(file.release()) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// Copies the project tree into dest with an explicit stack.
std::expected<void, std::string> copy_tree(const fs::path& source_root, const fs::path& dest_root) {
  std::vector<std::pair<fs::path, fs::path>> stack{{source_root, dest_root}};
  while (!stack.empty()) {
    // Moved into locals first, since the pushes below may reallocate the stack.
    auto [source, dest] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return std::unexpected("读取目录失败：" + ec.message());
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return std::unexpected("读取目录项失败：" + ec.message());
      const fs::path from = it->path();
      const fs::path to = dest / from.filename();
      std::error_code tec;
      // Looks at the entry itself, not at a link's target, so a link to a folder is never walked
      // into; it goes to copy_file, which fails on it.
      const auto status = it->symlink_status(tec);
      if (!tec && fs::is_directory(status)) {
        // Made before its contents are queued, so each later copy finds its parent folder, and
        // empty folders are copied too.
        fs::create_directories(to, tec);
        if (tec) return std::unexpected("创建目录 " + to.string() + " 失败：" + tec.message());
        stack.emplace_back(from, to);
      } else {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, tec);
        if (tec) return std::unexpected("复制 " + from.string() + " 失败");
      }
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be picked up here or a partial copy would pass as complete.
    if (ec) return std::unexpected("读取目录项失败：" + ec.message());
  }
  return {};
}

}  // namespace

std::int64_t unix_millis_now() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : ms;
}

ExportService::ExportService(ExportConfig config) : config_(std::move(config)) {}

std::expected<fs::path, std::string> ExportService::staging_root() const {
  // Only names the folder; start is what creates it.
  if (config_.staging_root) return *config_.staging_root;
  auto root = platform::private_temp_root();
  if (!root) return std::unexpected(root.error());
  return *root / "qv-bookshelf-zeft";
}

void ExportService::sweep(const fs::path& root) const {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  // Sweeping is best effort: before the first export the root may not exist yet, and that must not
  // stop a start.
  if (ec) return;
  const auto now = fs::file_time_type::clock::now();
  // Collected first and removed afterwards, so that the directory is not changed while it is being
  // read.
  std::vector<fs::path> stale;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code tec;
    const auto written = it->last_write_time(tec);
    // An entry whose time cannot be read is kept. With the default age, one last written seven
    // hours ago goes and one from five hours ago stays.
    if (!tec && now - written > config_.sweep_age) stale.push_back(it->path());
  }
  for (const auto& p : stale) fs::remove_all(p, ec);
}

void ExportService::remove_session(const std::string& id, const fs::path& project_dir) {
  remove_session_directory(project_dir);
  sessions_.remove(id);
}

// The returned id is also the name of the session folder, and the other session calls take it to
// find the project directory.
JsonResult ExportService::start(std::string_view title) {
  auto root = staging_root();
  if (!root) return std::unexpected("创建导出临时目录失败：" + root.error());
  sweep(*root);

  const std::string name = sanitize_output_name(title);
  std::error_code ec;
  fs::create_directories(*root, ec);
  if (ec) return std::unexpected("创建导出临时目录失败：" + ec.message());

  // Claim a fresh session folder: the millisecond only ever moves forward
  // within the process, and a folder left by an earlier run is not reused.
  std::string id;
  fs::path session_dir;
  for (int attempt = 0;; ++attempt) {
    std::int64_t ms = unix_millis_now();
    std::int64_t last = last_ms_.load();
    // If the last value is 1000 and the clock still says 1000, this claims 1001; it also moves on
    // when the clock steps back. When another thread wins the exchange, last is reloaded and ms is
    // raised past it if needed.
    do {
      if (ms <= last) ms = last + 1;
    } while (!last_ms_.compare_exchange_weak(last, ms));
    id = name + "-" + std::to_string(ms);
    session_dir = *root / id;
    // Returns false without an error when the folder already exists, which leads to another round
    // with a later millisecond.
    if (fs::create_directory(session_dir, ec)) break;
    if (ec) return std::unexpected("创建导出临时目录失败：" + ec.message());
    // Attempts count from 0, so the loop gives up after 1002 tries.
    if (attempt > 1000)
      return std::unexpected("创建导出临时目录失败：" + std::make_error_code(std::errc::file_exists).message());
  }
  // Must stay exactly one level below the session folder, because cleanup removes the parent of
  // this path.
  const fs::path project_dir = session_dir / "web";
  fs::create_directories(project_dir, ec);
  if (ec) {
    fs::remove_all(session_dir, ec);
    return std::unexpected("创建导出临时目录失败：" + ec.message());
  }

  // Registered last, so the table never names a directory that was not created. A refusal, whether
  // by a poisoned or a full table, takes the new folder away again.
  const auto inserted = sessions_.insert(id, project_dir);
  if (!inserted) {
    fs::remove_all(session_dir, ec);
    return std::unexpected(inserted.error());
  }
  if (*inserted == ExportSessions::Insert::full) {
    fs::remove_all(session_dir, ec);
    return std::unexpected(std::string(kTooManySessionsMessage));
  }
  return id;
}

JsonResult ExportService::write(const std::string& session, const std::string& path, std::string_view data_base64) {
  auto project_dir = sessions_.find(session);
  if (!project_dir) return std::unexpected(project_dir.error());
  // Refers to the caller's strings without copying them, which is enough because write_files
  // finishes before this returns.
  const FileWrite one{path, data_base64};
  return write_files(*project_dir, std::span(&one, 1));
}

JsonResult ExportService::write_batch(const std::string& session, const std::vector<std::string>& paths,
                                      const std::vector<std::string>& data_base64) {
  auto project_dir = sessions_.find(session);
  if (!project_dir) return std::unexpected(project_dir.error());
  if (paths.size() != data_base64.size()) return std::unexpected(std::string(kBatchMismatchMessage));
  if (paths.size() > kMaxBatchFiles) return std::unexpected(std::string(kBatchTooLargeMessage));
  std::vector<FileWrite> files;
  files.reserve(paths.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    files.push_back({paths[i], data_base64[i]});
    // The size is worked out from the text alone, so an oversized batch is refused before anything
    // is decoded. A total of exactly 64 MiB still passes.
    total += studio::base64::decoded_size(text::trim_unicode_whitespace(data_base64[i]));
  }
  if (total > kMaxBatchBytes) return std::unexpected(std::string(kBatchTooLargeMessage));
  return write_files(*project_dir, files);
}

JsonResult ExportService::write_frames(std::span<const std::uint8_t> body) {
  // The session id is inside the body, so parsing comes first and a malformed body is reported
  // before an unknown session.
  auto frames = parse_write_frames(body, kMaxBatchFiles, kMaxBatchBytes, kBatchTooLargeMessage);
  if (!frames) return std::unexpected(std::move(frames.error()));
  auto project_dir = sessions_.find(frames->session);
  if (!project_dir) return std::unexpected(project_dir.error());
  std::vector<std::string_view> paths;
  std::vector<std::string_view> contents;
  paths.reserve(frames->files.size());
  contents.reserve(frames->files.size());
  for (const auto& file : frames->files) {
    paths.push_back(file.path);
    // A view into the request body, which must stay alive until write_contents returns.
    contents.emplace_back(reinterpret_cast<const char*>(file.data.data()), file.data.size());
  }
  return write_contents(*project_dir, paths, contents);
}

JsonResult ExportService::write_files(const fs::path& project_dir, std::span<const FileWrite> files) {
  // Every file is decoded before the first is written: a bad entry anywhere
  // refuses the whole call and leaves the staging as it was.
  for (const auto& file : files) {
    // Checked ahead of decoding so that a bad path is reported before bad content. write_contents
    // checks again because write_frames reaches it without passing here.
    if (!split_relative_path(file.path)) return std::unexpected("导出文件路径非法：" + file.path);
  }

  // Decoded into a buffer the writing thread keeps: a fresh multi-megabyte
  // buffer per file costs more in page faults than the decoding itself.
  std::size_t capacity = 0;
  for (const auto& file : files)
    capacity += studio::base64::decoded_size(text::trim_unicode_whitespace(file.data_base64));
  thread_local std::vector<std::uint8_t> buffer;
  // Has to reach full size before the loop: growing it later would move the bytes and leave the
  // views in contents dangling. It never shrinks, so a thread keeps the size of its largest call.
  if (buffer.size() < capacity) buffer.resize(capacity);
  std::vector<std::string_view> paths;
  std::vector<std::string_view> contents;
  paths.reserve(files.size());
  contents.reserve(files.size());
  std::size_t offset = 0;
  for (const auto& file : files) {
    auto decoded = studio::base64::decode_into(text::trim_unicode_whitespace(file.data_base64), buffer.data() + offset);
    if (!decoded) return std::unexpected("文件 " + file.path + " 解码失败：" + decoded.error());
    paths.push_back(file.path);
    contents.emplace_back(reinterpret_cast<const char*>(buffer.data() + offset), *decoded);
    // Files lie back to back: decoded lengths of 5 and 3 bytes start at 0 and 5, and the next
    // would start at 8.
    offset += *decoded;
  }
  return write_contents(project_dir, paths, contents);
}

JsonResult ExportService::write_contents(const fs::path& project_dir, std::span<const std::string_view> paths,
                                         std::span<const std::string_view> contents) {
  // Every path is checked before the first file is written.
  std::vector<fs::path> targets;
  targets.reserve(paths.size());
  for (const auto& path : paths) {
    const auto parts = split_relative_path(std::string(path));
    if (!parts) return std::unexpected("导出文件路径非法：" + std::string(path));
    fs::path target = project_dir;
    // The target is built from the checked parts, not from the raw path, so doubled slashes and
    // "." do not reach the file system.
    for (const auto& part : *parts) target /= part;
    targets.push_back(std::move(target));
  }

  // Files are written in list order, so a path given twice ends with the later content. If one
  // fails, those before it stay in the staging folder and the session remains open.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::error_code ec;
    const fs::path parent = targets[i].parent_path();
    if (!parent.empty()) {
      fs::create_directories(parent, ec);
      if (ec) return std::unexpected("创建目录失败：" + ec.message());
    }
    auto written = write_whole_file(targets[i], contents[i]);
    if (!written) return std::unexpected("写入 " + std::string(paths[i]) + " 失败：" + written.error());
  }
  // Becomes JSON null: success with nothing to report.
  return nullptr;
}

JsonResult ExportService::cancel(const std::string& session) {
  auto project_dir = sessions_.find(session);
  if (!project_dir) return std::unexpected(project_dir.error());
  remove_session(session, *project_dir);
  return nullptr;
}

JsonResult ExportService::commit_directory(const std::string& session, const std::string& target_dir,
                                           std::string_view folder_name) {
  auto project_dir = sessions_.find(session);
  if (!project_dir) return std::unexpected(project_dir.error());

  std::error_code ec;
  const fs::path target(target_dir);
  // The chosen folder must already exist; only a new folder inside it is created.
  if (target_dir.empty() || target_dir.find('\0') != std::string::npos || !fs::is_directory(target, ec)) {
    return std::unexpected("保存位置不可用：" + target_dir + " 不是已存在的目录。");
  }

  const std::string name = sanitize_output_name(folder_name);
  fs::path folder = target / name;
  const auto taken = [](const fs::path& p) {
    std::error_code sec;
    // Looks at a link itself, so even a link to nowhere counts as taken.
    return fs::exists(fs::symlink_status(p, sec));
  };
  if (taken(folder)) {
    bool found = false;
    // With "Book" taken it tries "Book-2" up to "Book-999", then falls back to a millisecond
    // suffix, so existing folders are not merged into.
    for (int n = 2; n <= 999 && !found; ++n) {
      folder = target / (name + "-" + std::to_string(n));
      found = !taken(folder);
    }
    if (!found) folder = target / (name + "-" + std::to_string(unix_millis_now()));
  }

  fs::create_directories(folder, ec);
  if (ec) {
    // A separate code, so that cleanup does not overwrite the error reported below.
    std::error_code rec;
    fs::remove_all(folder, rec);
    return std::unexpected("创建目录 " + folder.string() + " 失败：" + ec.message());
  }
  if (auto copied = copy_tree(*project_dir, folder); !copied) {
    // Removes the partial copy but keeps the session, so the caller can try another place.
    fs::remove_all(folder, ec);
    return std::unexpected(copied.error());
  }
  // Staging goes only once the whole copy has succeeded.
  remove_session(session, *project_dir);
  return folder.string();
}

JsonResult ExportService::finish(const std::string& session, std::string_view output_path_text) {
  auto project_dir = sessions_.find(session);
  if (!project_dir) return std::unexpected(project_dir.error());

  // The trimmed text is what gets checked, written to and returned.
  const std::string output_text(text::trim_unicode_whitespace(output_path_text));
  if (!program_path_accepted(output_text)) return std::unexpected(std::string("保存位置必须是一个 .exe 文件。"));

  std::error_code ec;
  const fs::path index = *project_dir / "index.html";
  // file_size signals failure with a huge number, not 0, so ec is tested as well. An incomplete
  // project ends the session, unlike the refused save path above.
  if (!fs::is_regular_file(index, ec) || fs::file_size(index, ec) == 0 || ec) {
    remove_session(session, *project_dir);
    return std::unexpected(std::string("导出工程不完整（缺少可用的 index.html），已取消。"));
  }
  // A page-images folder marks the kind of project that cannot do without book-config.js; other
  // projects skip this check.
  if (fs::is_directory(*project_dir / "assets" / "page-images", ec) &&
      !fs::is_regular_file(*project_dir / "assets" / "book-config.js", ec)) {
    remove_session(session, *project_dir);
    return std::unexpected(std::string("导出工程不完整（3D 工程缺少 assets/book-config.js），已取消。"));
  }

  // Looked up before any output folder is made, so a missing packer leaves nothing behind and the
  // session stays usable.
  const auto toolchain = find_toolchain(config_.toolchain);
  if (!toolchain) return std::unexpected(toolchain.error());

  const fs::path output(output_text);
  const fs::path parent = output.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected("无法创建输出目录：" + ec.message());
  }
  // A previous book program stays in place until the packer's finished
  // file replaces it by rename: a failed pack (a full disk) must not cost
  // the user the old one.
  if (fs::is_directory(fs::symlink_status(output, ec))) {
    return std::unexpected("无法覆盖已存在的文件：" + std::make_error_code(std::errc::is_a_directory).message());
  }

  const auto packed = run_packer(toolchain->packer, toolchain->runner, *project_dir, output, config_.timeouts);
  // Dropped whether packing worked or not, so another try after a failed pack needs a new session.
  remove_session(session, *project_dir);
  if (!packed) return std::unexpected(packed.error());
  return output_text;
}

JsonResult ExportService::toolchain_status() const { return zeft_toolchain_status(config_.toolchain); }

JsonResult zeft_default_output_path(std::string_view title) {
  std::error_code ec;
  std::optional<fs::path> folder;
  // The user profile is tried first, then the desktop's own setting, then the home folder; a
  // candidate counts only if it is an existing directory, and an empty variable is treated as
  // unset.
  if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) {
    const fs::path candidate = fs::path(profile) / "Downloads";
    if (fs::is_directory(candidate, ec)) folder = candidate;
  }
  if (!folder) {
    // The desktop's download folder, which falls back to ~/Downloads.
    const fs::path candidate = platform::download_dir();
    if (!candidate.empty() && fs::is_directory(candidate, ec)) folder = candidate;
  }
  if (!folder) {
    if (const char* home = std::getenv("HOME"); home && *home) {
      const fs::path candidate = fs::path(home) / "Downloads";
      if (fs::is_directory(candidate, ec)) folder = candidate;
    }
  }
  if (!folder) return std::unexpected(std::string("找不到系统下载目录，请手动指定保存位置。"));
  // Only a suggestion: nothing is created, and a file already at that path is not checked for.
  return (*folder / (sanitize_output_name(title) + std::string(platform::executable_suffix()))).string();
}

JsonResult zeft_reveal_in_folder(const std::string& path) {
  std::error_code ec;
  // Checked first so that a moved or deleted file gets its own message instead of a file manager
  // error.
  if (path.empty() || !fs::is_regular_file(path, ec)) return std::unexpected(std::string("成品文件不存在或已被移动。"));
  auto shown = platform::reveal_in_file_manager(path);
  if (!shown) return std::unexpected("无法打开资源管理器：" + shown.error());
  return nullptr;
}

}  // namespace studio::exporting
