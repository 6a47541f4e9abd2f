#pragma once
// Hand-offs to the user's desktop. Both helpers run programs found on PATH
// with an argument vector, so tests can put recording stand-ins first.
#include <expected>
#include <filesystem>
#include <string>

namespace platform {

// Opens a link or file with the user's preferred program (xdg-open). Returns
// once the opener has been started.
std::expected<void, std::string> open_uri(const std::string& uri);

// Shows the item selected in the file manager through D-Bus
// org.freedesktop.FileManager1.ShowItems; without one, opens its folder.
std::expected<void, std::string> reveal_in_file_manager(const std::filesystem::path& p);

// "file://" address of an absolute path, percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

}  // namespace platform
