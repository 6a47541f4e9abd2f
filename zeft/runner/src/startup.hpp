#pragma once
// Start-up decisions that need no display: the command line, the package path
// and the cache budget.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zeft::runner {

struct CleanupRequest {
  std::uint32_t pid = 0;
  std::filesystem::path folder;
};

// `args` are the arguments after the program path. A clean-up request needs the
// switch first, exactly a process id and a folder, and a session folder.
std::optional<CleanupRequest> parse_cleanup_request(const std::vector<std::string>& args,
                                                    const std::filesystem::path& session_root);

// "--book <path>" counts only as the first argument; else the own executable.
std::filesystem::path choose_package_path(const std::vector<std::string>& args,
                                          const std::filesystem::path& own_executable);

// The operating-system version check of the designed Windows stub: the error
// text for a system that is too old, or nothing when it may run. Only a
// Windows build calls it; here the web view is linked and there is no such
// system to check.
struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
  std::string service_pack;  // as the system reports it, trailing NULs included
};
std::optional<std::string> check_windows_version(const WindowsVersion& version);

// ZEFT_RESOURCE_CACHE_MB: 16 to 1024 MiB, else 96 MiB. Answers bytes.
std::uint32_t read_cache_budget(const char* value);

}  // namespace zeft::runner
