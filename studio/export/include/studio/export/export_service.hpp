#pragma once
// Export sessions: a private staging directory per export into which the
// pages write a book project file by file, then commit it as a folder, turn
// it into a book program with the packer, or cancel it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "studio/export/export_sessions.hpp"
#include "studio/export/packer_run.hpp"
#include "studio/export/toolchain.hpp"

namespace studio::exporting {

using JsonResult = std::expected<nlohmann::ordered_json, std::string>;

// A batch of writes holds at most this many files and decoded bytes.
inline constexpr std::size_t kMaxBatchFiles = 1024;
inline constexpr std::size_t kMaxBatchBytes = std::size_t{64} << 20;
inline constexpr const char* kBatchMismatchMessage = "导出文件批次不完整：路径与内容的个数不一致。";
inline constexpr const char* kBatchTooLargeMessage = "导出文件批次过大：一次最多 1024 个文件、共 64 MiB。";

struct ExportConfig {
  // Folder holding every session; empty: "qv-bookshelf-zeft" in the private temp root.
  std::optional<std::filesystem::path> staging_root;
  ToolchainSearch toolchain;
  PackerTimeouts timeouts;
  // Session folders older than this are removed by the next start.
  std::chrono::seconds sweep_age{6 * 3600};
};

class ExportService {
 public:
  explicit ExportService(ExportConfig config);

  JsonResult start(std::string_view title);
  JsonResult write(const std::string& session, const std::string& path, std::string_view data_base64);
  // Many small files in one call, with the checks and texts of `write`; any
  // refused path or undecodable content refuses the whole batch before a
  // file is written.
  JsonResult write_batch(const std::string& session, const std::vector<std::string>& paths,
                         const std::vector<std::string>& data_base64);
  // A batch as raw bytes (`parse_write_frames`): the session is named in the
  // body; the limits, checks and texts of `write_batch`.
  JsonResult write_frames(std::span<const std::uint8_t> body);
  JsonResult cancel(const std::string& session);
  JsonResult commit_directory(const std::string& session, const std::string& target_dir, std::string_view folder_name);
  JsonResult finish(const std::string& session, std::string_view output_path);
  JsonResult toolchain_status() const;

  ExportSessions& sessions() { return sessions_; }
  // The staging root, or the reason it cannot be had.
  std::expected<std::filesystem::path, std::string> staging_root() const;

 private:
  struct FileWrite {
    const std::string& path;
    std::string_view data_base64;
  };
  JsonResult write_files(const std::filesystem::path& project_dir, std::span<const FileWrite> files);
  JsonResult write_contents(const std::filesystem::path& project_dir, std::span<const std::string_view> paths,
                            std::span<const std::string_view> contents);
  void remove_session(const std::string& id, const std::filesystem::path& project_dir);
  void sweep(const std::filesystem::path& root) const;

  ExportConfig config_;
  ExportSessions sessions_;
  // Last millisecond handed out, so two starts within one millisecond still
  // get distinct ids.
  std::atomic<std::int64_t> last_ms_{0};
};

// Suggested book-program path in the user's download folder.
JsonResult zeft_default_output_path(std::string_view title);
// Shows the file in the file manager.
JsonResult zeft_reveal_in_folder(const std::string& path);

// Unix time in milliseconds (0 before 1970).
std::int64_t unix_millis_now();

}  // namespace studio::exporting
