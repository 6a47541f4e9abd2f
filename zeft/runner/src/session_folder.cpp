/*
 * Creates a private folder for each book run and removes it afterwards. The folder name carries
 * the owner's process id, which ties the steps together: creation first sweeps out old folders
 * whose owner has ended, and at close a detached copy of the program waits for the owner before
 * deleting its folder. Both the launch of that copy and its deletion first pass is_session_folder.
 * Process checks, sleeping and the clock come in through SessionSystem.
 */
#include "session_folder.hpp"

#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace zeft::runner {
namespace {

// std::to_string has no 128-bit overload. Digits come out lowest first and are put in front, so
// 305 grows as "5", "05", "305".
std::string to_decimal(unsigned __int128 value) {
  if (value == 0) return "0";
  std::string digits;
  while (value > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return digits;
}

unsigned __int128 stamp_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

// Strips trailing separators so that "root/x/" names the same folder as "root/x".
fs::path without_trailing_separator(const fs::path& p) {
  // Stops at one character so that the root path "/" survives.
  std::string text = p.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// Compares component by component, so doubled separators make no difference: "a//b" equals "a/b".
// The file system is not consulted.
bool same_components(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    if (ia->empty() && ib->empty()) continue;
    if (*ia != *ib) return false;
  }
  // A trailing empty component (from a trailing separator) does not count.
  while (ia != a.end() && ia->empty()) ++ia;
  while (ib != b.end() && ib->empty()) ++ib;
  return ia == a.end() && ib == b.end();
}

}  // namespace

std::expected<fs::path, std::string> session_root() {
  auto root = platform::private_temp_root();
  if (!root) return std::unexpected(root.error());
  return *root / std::string(kSessionRootName);
}

// The sweep reads the process id between the prefix and the next hyphen, so this order must stay.
// Pid 42, stamp 1000 and attempt 0 give "42-1000-0" after the prefix.
std::string session_folder_name(std::uint32_t pid, unsigned __int128 stamp_ns, int attempt) {
  return std::string(kSessionPrefix) + std::to_string(pid) + "-" + to_decimal(stamp_ns) + "-" + std::to_string(attempt);
}

// The file clock is used because the sweep compares its time with last_write_time, which is
// measured on that clock.
SessionSystem real_session_system() {
  return SessionSystem{
      [](int pid) { return platform::process_alive(pid); },
      [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      [] { return fs::file_time_type::clock::now(); },
  };
}

// The stamp is taken once for all attempts, so only the attempt number sets the candidate names
// apart. Running out of attempts is an error.
std::expected<fs::path, std::string> create_session_folder(const fs::path& root, const SessionSystem& system) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected("创建 " + root.string() + " 失败：" + error_text(ec));
  sweep_session_folders(root, system);
  const unsigned __int128 stamp = stamp_now();
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (int attempt = 0; attempt < kMaxSessionAttempts; ++attempt) {
    const fs::path folder = root / session_folder_name(pid, stamp, attempt);
    // True only when this call made the folder, so one that already exists is never taken over.
    if (fs::create_directory(folder, ec)) {
      fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
      return folder;
    }
    if (!ec) continue;  // already exists
    // Something other than a folder may hold the name; the next attempt number avoids it.
    if (ec == std::errc::file_exists) continue;
    if (ec == std::errc::no_such_file_or_directory) {
      // Another program's clean-up removes the shared root once it is empty; it may do so between our
      // creating the root and our folder. Make the root again and take the next name.
      fs::create_directories(root, ec);
      // If the root cannot be made again, `ec` now holds that newer error and the message below
      // reports it.
      if (!ec) continue;
    }
    return std::unexpected("创建 " + folder.string() + " 失败：" + error_text(ec));
  }
  return std::unexpected("无法分配唯一的 WebView2 临时运行目录");
}

// A folder goes only if its name has the prefix, it was last written more than 24 hours ago and no
// live process owns it. An entry that cannot be examined is skipped, and an unreadable root ends
// the sweep quietly.
void sweep_session_folders(const fs::path& root, const SessionSystem& system) {
  const auto now = system.now();
  const auto cutoff = now - std::chrono::hours(24);
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!is_valid_utf8(name) || !name.starts_with(kSessionPrefix)) continue;
    std::error_code entry_ec;
    if (!fs::is_directory(entry.path(), entry_ec) || entry_ec) continue;
    const auto written = entry.last_write_time(entry_ec);
    if (entry_ec || !(written < cutoff)) continue;
    // Cuts the process id out of the name: "42-1000-0" after the prefix becomes "42".
    std::string_view rest = std::string_view(name).substr(kSessionPrefix.size());
    rest = rest.substr(0, rest.find('-'));
    // The upper bound keeps the cast to int positive. A name without a usable process id is judged
    // by its age alone.
    if (const auto pid = parse_unsigned(rest, 0xFFFFFFFFu); pid && *pid > 0 && *pid <= 0x7FFFFFFF) {
      if (system.process_alive(static_cast<int>(*pid))) continue;
    }
    fs::remove_all(entry.path(), entry_ec);  // a failed removal waits for a later sweep
  }
}

// Guards the deletions of the close path: the folder must be a direct child of the root and carry
// the prefix. A folder nested inside a session folder fails, because its parent is not the root.
bool is_session_folder(const fs::path& path, const fs::path& root) {
  const fs::path folder = without_trailing_separator(path);
  if (!folder.has_parent_path() || !folder.has_filename()) return false;
  if (!same_components(folder.parent_path(), without_trailing_separator(root))) return false;
  const std::string name = folder.filename().string();
  return is_valid_utf8(name) && name.size() >= kSessionPrefix.size() && name.starts_with(kSessionPrefix);
}

// Does the work of the copy that spawn_cleanup_process starts; `pid` is the process that owns the
// folder.
void run_cleanup_mode(std::uint32_t pid, const fs::path& folder, const fs::path& root, const SessionSystem& system) {
  if (!is_session_folder(folder, root)) return;
  using namespace std::chrono_literals;
  // Wait at most 30 s for the book program to end.
  if (pid > 0 && pid <= 0x7FFFFFFF) {
    // Polls every 50 ms, at most 600 times, and goes on to the removal even if the process is
    // still alive.
    for (auto waited = 0ms; waited < 30000ms && system.process_alive(static_cast<int>(pid)); waited += 50ms)
      system.sleep(50ms);
  }
  // Retries because removal can fail while files are still in use; 60 tries with 500 ms pauses
  // last about 30 seconds.
  for (int attempt = 0; attempt < 60; ++attempt) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec || ec == std::errc::no_such_file_or_directory) break;
    system.sleep(500ms);
  }
  std::error_code ec;
  fs::remove(root, ec);  // only when empty; other sessions keep it
}

// `started` is set only after a successful launch, so a failed one can be tried again while a
// second call after success does nothing.
void spawn_cleanup_process(const fs::path& folder, const fs::path& root, bool& started) {
  if (started || !is_session_folder(folder, root)) return;
  const fs::path self = platform::executable_path();
  if (self.empty()) return;
  // Passes this process's own id, which the copy waits on before it deletes the folder.
  const auto pid = platform::spawn_detached(
      {self.string(), std::string(kCleanupSwitch), std::to_string(::getpid()), folder.string()});
  if (pid) started = true;
}

}  // namespace zeft::runner
