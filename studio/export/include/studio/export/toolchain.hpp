#pragma once
// Finding the packer and the reader stub that ship beside the studio.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace studio::exporting {

inline constexpr const char* kPackerFileName = "zeft-packer";
inline constexpr const char* kRunnerFileName = "zeft-runner";

struct Toolchain {
  std::filesystem::path packer;
  std::filesystem::path runner;
};

// Where to look: the shell's resource directory (if it can report one), the
// working directory and the running executable (if its path can be read).
struct ToolchainSearch {
  std::optional<std::filesystem::path> resource_dir;
  std::filesystem::path working_dir;
  std::optional<std::filesystem::path> executable;
};

// The search as the running studio sees it: resources beside the executable.
ToolchainSearch current_toolchain_search();

// First candidate folder holding both programs as files, else the message.
std::expected<Toolchain, std::string> find_toolchain(const ToolchainSearch& search);

// {available, packerPath, runnerPath, reason}; never fails.
nlohmann::ordered_json zeft_toolchain_status(const ToolchainSearch& search);

}  // namespace studio::exporting
