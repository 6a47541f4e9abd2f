#pragma once
// The studio's own short commands (version, pending files, start-up
// registration, links, the notification window, scripts in reader views) and
// the hand-off of files from a second start.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "studio/dispatcher/registry.hpp"
#include "studio/system/book_file_args.hpp"

namespace studio {

inline constexpr std::string_view kAppIdentifier = "rur.av.aduvaziri";
inline constexpr std::string_view kProductName = "澄页书架";
inline constexpr std::string_view kAppVersion = "1.0.1";

// What the system commands need of the shell (main thread only).
class SystemShell {
 public:
  virtual ~SystemShell() = default;
  virtual bool has_webview(std::string_view label) const = 0;
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  // Un-minimise and focus; failures are the caller's to ignore.
  virtual std::expected<void, std::string> raise_window(std::string_view label) = 0;
  // The notification window "ad-notification" on `url`.
  virtual std::expected<void, std::string> open_notification_window(const std::string& url) = 0;
  virtual std::expected<void, std::string> eval_script(std::string_view label, const std::string& script) = 0;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  virtual void allow_asset_path(const std::filesystem::path& path) = 0;
};

// Where start-up registration lives and how links are opened; tests replace them.
struct SystemEnvironment {
  std::function<std::filesystem::path()> autostart_file;  // …/autostart/rur.av.aduvaziri.desktop
  std::function<std::expected<std::filesystem::path, std::string>()> executable;
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
};
SystemEnvironment default_system_environment();

std::expected<void, std::string> register_system_commands(CommandRegistry& registry, SystemShell& shell,
                                                          PendingOpenFiles& pending,
                                                          SystemEnvironment environment = default_system_environment());

// Called once per hand-off message from a second start. Relative paths are
// completed against the sender's working folder.
void forward_second_instance_files(SystemShell& shell, PendingOpenFiles& pending, const std::vector<std::string>& args,
                                   const std::string& working_dir);

// The parts of the commands that need no shell, for tests.
std::expected<void, std::string> check_external_url(std::string_view url, std::string& trimmed);
std::string desktop_entry_text(const std::filesystem::path& executable);
// WHATWG-style parse of an absolute http(s) address for the notification window.
std::expected<std::string, std::string> notification_url(std::string_view url);

}  // namespace studio
