/*
 * Decides, from its arguments alone, whether to run as a clean-up copy, which package to open,
 * whether the system is new enough and how large the cache may be. The first two read the same
 * list and are told apart by its first argument. Unusable clean-up arguments or cache text end in
 * nothing or the default, so start-up can go on.
 */
#include "startup.hpp"

#include "limits.hpp"
#include "session_folder.hpp"
#include "text.hpp"

namespace zeft::runner {

std::optional<CleanupRequest> parse_cleanup_request(const std::vector<std::string>& args,
                                                    const std::filesystem::path& root) {
  if (args.size() != 3 || args[0] != kCleanupSwitch) return std::nullopt;
  const auto pid = parse_unsigned(args[1], 0xFFFFFFFFu);
  if (!pid) return std::nullopt;  // an unreadable id starts a book run rather than deleting blindly
  const std::filesystem::path folder(args[2]);
  // The folder is tested against the root here, so a request that gets out names a folder
  // `is_session_folder` accepted.
  if (!is_session_folder(folder, root)) return std::nullopt;
  return CleanupRequest{static_cast<std::uint32_t>(*pid), folder};
}

std::filesystem::path choose_package_path(const std::vector<std::string>& args,
                                          const std::filesystem::path& own_executable) {
  if (args.size() >= 2 && args[0] == "--book") return args[1];
  if (own_executable.empty()) return "zeft-runner";
  return own_executable;
}

std::optional<std::string> check_windows_version(const WindowsVersion& version) {
  if (version.major < 6 || (version.major == 6 && version.minor == 0)) {
    return "检测到 Windows " + std::to_string(version.major) + "." + std::to_string(version.minor) + "（内部版本 " +
           std::to_string(version.build) + "）。本阅读器至少需要 Windows 7 SP1。";
  }
  if (version.major == 6 && version.minor == 1) {
    // Trailing NULs go first, since `trim_white` does not count NUL as white space: "Service Pack
    // 1\0\0" passes.
    std::string_view pack = version.service_pack;
    while (!pack.empty() && pack.back() == '\0') pack.remove_suffix(1);
    if (!trim_white(pack).starts_with("Service Pack 1"))
      return "检测到 Windows 7，但未安装 Service Pack 1（SP1）。请先安装 Windows 7 SP1 后重试。";
  }
  return std::nullopt;
}

std::uint32_t read_cache_budget(const char* value) {
  constexpr std::uint32_t kDefault = kDefaultCacheMiB * kMiB;
  if (value == nullptr || !is_valid_utf8(value)) return kDefault;
  const auto mib = parse_unsigned(trim_white(value), 0xFFFFFFFFu);
  // The range test precedes the multiplication, so even 1024 MiB, 1,073,741,824 bytes, fits in 32
  // bits.
  if (!mib || *mib < kMinCacheMiB || *mib > kMaxCacheMiB) return kDefault;
  return static_cast<std::uint32_t>(*mib) * kMiB;
}

}  // namespace zeft::runner
