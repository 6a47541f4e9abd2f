// Every test process of this binary gets its own private temp root, so that
// checks for left-over temporary files never see those of tests running in
// parallel.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <platform/paths.hpp>

namespace {

struct IsolatedTempRoot {
  IsolatedTempRoot() {
    if (auto dir = platform::make_temp_dir("qv-network-test-")) {
      path = *dir;
      ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
  }
  ~IsolatedTempRoot() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

const IsolatedTempRoot g_root;

}  // namespace
