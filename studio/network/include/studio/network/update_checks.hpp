#pragma once
// The pure checks of the update download: address, host rule, version,
// digest, progress pacing and status texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace studio::network {

inline constexpr const char* kForeignHostMessage = "更新下载地址不属于官方站点，已拒绝。";
inline constexpr const char* kBadAddressMessage = "更新地址无效。";
inline constexpr const char* kTooLargeMessage = "更新包体积超出限制。";

// Checks the address and answers it trimmed, or the message of the first failed check.
std::expected<std::string, std::string> check_update_url(std::string_view url,
                                                         const std::vector<std::string>& allowed_hosts);

// The host text of an https address (after "https://", cut at '#', '?', '/', '\').
std::string update_host_text(std::string_view lower_url);

// Host rule: a valid host text equal to an allowed domain or ending in "." + domain.
// Answers nothing when it passes, else the message.
std::optional<std::string> check_update_host(std::string_view host, const std::vector<std::string>& allowed_hosts);

// Trimmed, leading v/V removed, 1..32 bytes of digits and at most three dots.
std::expected<std::string, std::string> normalize_update_version(std::string_view version);

// Hex digits of the given digest, lower-cased: none, exactly 64, or the message.
std::expected<std::optional<std::string>, std::string> normalize_sha256(const std::optional<std::string>& sha256);

// "404 Not Found"; codes without a standard phrase get "<unknown status code>".
std::string status_with_reason(long code);

// Paces download-progress: at least 5 percent apart, plus 100.
class ProgressPacer {
 public:
  explicit ProgressPacer(std::uint64_t total) : total_(total) {}
  // The percent to report after `written` bytes, or nothing.
  std::optional<int> advance(std::uint64_t written);

 private:
  std::uint64_t total_;
  int last_ = 0;
};

}  // namespace studio::network
