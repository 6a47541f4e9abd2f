#pragma once
// The studio's application data folder and the files the file commands keep there.
#include <expected>
#include <filesystem>
#include <string>

namespace studio::files {

inline constexpr const char* kAppIdentifier = "rur.av.aduvaziri";

// $XDG_DATA_HOME (else ~/.local/share) joined with the application identifier.
// Not created here. The error is the detail of why it cannot be resolved.
std::expected<std::filesystem::path, std::string> app_data_dir();

// open-cache-location.json in the application data folder, else in ".".
std::filesystem::path cache_location_file();

}  // namespace studio::files
