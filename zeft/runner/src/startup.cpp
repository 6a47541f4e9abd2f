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
  if (!is_session_folder(folder, root)) return std::nullopt;
  return CleanupRequest{static_cast<std::uint32_t>(*pid), folder};
}

std::filesystem::path choose_package_path(const std::vector<std::string>& args,
                                          const std::filesystem::path& own_executable) {
  if (args.size() >= 2 && args[0] == "--book") return args[1];
  if (own_executable.empty()) return "zeft-runner";
  return own_executable;
}

std::uint32_t read_cache_budget(const char* value) {
  constexpr std::uint32_t kDefault = kDefaultCacheMiB * kMiB;
  if (value == nullptr || !is_valid_utf8(value)) return kDefault;
  const auto mib = parse_unsigned(trim_white(value), 0xFFFFFFFFu);
  if (!mib || *mib < kMinCacheMiB || *mib > kMaxCacheMiB) return kDefault;
  return static_cast<std::uint32_t>(*mib) * kMiB;
}

}  // namespace zeft::runner
