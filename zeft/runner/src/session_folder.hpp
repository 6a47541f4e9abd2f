#pragma once
// Per-run session data folders of the web view under "ZEFT-WebView2" in the
// private temp root, the sweep of folders left by ended runs, and the clean-up
// copy that removes this run's folder once the book program has ended.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zeft::runner {

inline constexpr std::string_view kSessionRootName = "ZEFT-WebView2";
inline constexpr std::string_view kSessionPrefix = "session-";
inline constexpr std::string_view kCleanupSwitch = "--zeft-cleanup-webview2";
inline constexpr int kMaxSessionAttempts = 100;

// The private temp root joined with "ZEFT-WebView2".
std::expected<std::filesystem::path, std::string> session_root();

std::string session_folder_name(std::uint32_t pid, unsigned __int128 stamp_ns, int attempt);

// What the sweep and the clean-up copy ask of the system, replaceable in tests.
struct SessionSystem {
  std::function<bool(int pid)> process_alive;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::filesystem::file_time_type()> now;
};
SessionSystem real_session_system();

std::expected<std::filesystem::path, std::string> create_session_folder(const std::filesystem::path& root,
                                                                        const SessionSystem& system);
void sweep_session_folders(const std::filesystem::path& root, const SessionSystem& system);
bool is_session_folder(const std::filesystem::path& path, const std::filesystem::path& root);
// The whole work of a clean-up copy; silent in every case.
void run_cleanup_mode(std::uint32_t pid, const std::filesystem::path& folder, const std::filesystem::path& root,
                      const SessionSystem& system);

// Starts the clean-up copy of this executable at most once; `started` is set
// only when the start succeeded.
void spawn_cleanup_process(const std::filesystem::path& folder, const std::filesystem::path& root, bool& started);

}  // namespace zeft::runner
