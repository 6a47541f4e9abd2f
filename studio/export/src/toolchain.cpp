/*
 * Looks for the packer and its runner in a fixed list of folders built from the search's resource,
 * working and executable folders. The first folder holding both files wins, so the order of the
 * list is the order of preference. The status function turns the same lookup into JSON for
 * display.
 */
#include "studio/export/toolchain.hpp"

#include <system_error>
#include <vector>

#include <platform/paths.hpp>

namespace studio::exporting {
namespace fs = std::filesystem;

ToolchainSearch current_toolchain_search() {
  ToolchainSearch search;
  std::error_code ec;
  // If the working folder cannot be read, the path stays empty and its candidates become relative
  // ones such as resources/zeft.
  search.working_dir = fs::current_path(ec);
  const fs::path exe = platform::executable_path();
  if (!exe.empty()) {
    search.executable = exe;
    // The studio's resources sit beside its executable.
    search.resource_dir = exe.parent_path();
  }
  return search;
}

std::expected<Toolchain, std::string> find_toolchain(const ToolchainSearch& search) {
  std::vector<fs::path> candidates;
  if (search.resource_dir) {
    candidates.push_back(*search.resource_dir / "resources" / "zeft");
    candidates.push_back(*search.resource_dir / "zeft");
  }
  candidates.push_back(search.working_dir / "resources" / "zeft");
  candidates.push_back(search.working_dir / "studio" / "resources" / "zeft");
  // After current_toolchain_search these two repeat the first pair; they add something when a
  // caller sets the executable without the same resource folder.
  if (search.executable) {
    const fs::path dir = search.executable->parent_path();
    candidates.push_back(dir / "resources" / "zeft");
    candidates.push_back(dir / "zeft");
  }
  for (const auto& dir : candidates) {
    std::error_code ec;
    const fs::path packer = dir / kPackerFileName;
    const fs::path runner = dir / kRunnerFileName;
    // A folder with just one of the two files is passed over, so a pair is not mixed from two
    // folders.
    if (fs::is_regular_file(packer, ec) && fs::is_regular_file(runner, ec)) return Toolchain{packer, runner};
  }
  return std::unexpected(std::string("未找到 ZEFT 打包器：需要 resources/zeft/") + kPackerFileName +
                         " 与 resources/zeft/" + kRunnerFileName + "。");
}

nlohmann::ordered_json zeft_toolchain_status(const ToolchainSearch& search) {
  const auto found = find_toolchain(search);
  if (found) {
    return {{"available", true},
            {"packerPath", found->packer.string()},
            {"runnerPath", found->runner.string()},
            {"reason", ""}};
  }
  // Both answers carry the same four keys, so a reader need not test for their presence.
  return {{"available", false}, {"packerPath", ""}, {"runnerPath", ""}, {"reason", found.error()}};
}

}  // namespace studio::exporting
