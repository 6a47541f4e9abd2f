#pragma once
// download_and_install_update: fetch an installer from an allowed https host
// with progress events, check it with the installer guard, hand it over to a
// detached script and end the studio.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "studio/network/installer_guard.hpp"
#include "studio/network/network_settings.hpp"

namespace studio::network {

using ProgressFn = std::function<void(int percent, const std::string& status)>;

// Streams `url` (already checked) into `file`, following redirects only to
// allowed https hosts. The file exists afterwards unless an error says otherwise.
std::expected<void, std::string> download_installer(const std::string& url, const std::filesystem::path& file,
                                                    const NetworkSettings& settings, const ProgressFn& progress);

// What the update command needs of the studio.
struct UpdateHooks {
  ProgressFn progress;
  InstallerProbes* probes = nullptr;  // default: the system's
  // Folder of the installer and the script; empty: the private temp root.
  std::filesystem::path temp_dir;
  // Program that opens the installer; found on PATH when relative.
  std::filesystem::path launcher{"xdg-open"};
  // Process the script waits for before cleaning up; 0: this process.
  int studio_pid = 0;
  // Starts the hand-over script detached; default: /bin/sh through the platform.
  std::function<std::expected<void, std::string>(const std::filesystem::path& script)> start_script;
  std::function<void(int status)> exit_app;
  std::chrono::milliseconds exit_delay{500};
};

// On success the hand-over is running and exit_app(0) has been asked for;
// otherwise the one message for the page.
std::expected<void, std::string> download_and_install_update(std::string_view url, std::string_view version,
                                                             const std::optional<std::string>& sha256,
                                                             const NetworkSettings& settings, UpdateHooks& hooks);

}  // namespace studio::network
