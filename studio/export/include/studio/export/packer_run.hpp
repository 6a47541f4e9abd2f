#pragma once
// Running the packer as a child process: pack, then verify, each bounded by a
// time-out after which the child's whole process tree is killed.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace studio::exporting {

struct RunOutput {
  int exit_code = -1;  // -1 when the child ended by a signal
  std::string out;
  std::string err;
};

// Starts argv with stdin from the null device and both pipes drained; after
// `seconds` the process tree is killed. Messages carry `label`.
std::expected<RunOutput, std::string> run_with_timeout(const std::vector<std::string>& argv,
                                                       std::chrono::seconds seconds, const std::string& label);

// Standard output then standard error, each decoded leniently and trimmed,
// the non-empty ones joined by one line feed.
std::string combine_process_output(const RunOutput& run);

struct PackerTimeouts {
  std::chrono::seconds pack{1800};
  std::chrono::seconds verify{600};
};

// pack then verify; success, or one message for the page.
std::expected<void, std::string> run_packer(const std::filesystem::path& packer, const std::filesystem::path& runner,
                                            const std::filesystem::path& project_dir,
                                            const std::filesystem::path& output_path,
                                            const PackerTimeouts& timeouts = {});

}  // namespace studio::exporting
