// Drives the real studio (on its fixture pages) under the test display: the
// page writes a 7 MiB file into the open-file cache in 3 MiB slices through the
// bridge and reads it back as an array buffer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "platform/testing/time_scale.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page's xorshift32 pattern.
std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  std::uint32_t x = 0x12345678;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x & 0xff);
  }
  return out;
}

TEST(FilesEndToEnd, PageWritesSevenMebibytesInSlicesAndReadsThemBack) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
  char tmpl[] = "/tmp/qv-files-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms(0700));
  const fs::path log = dir / "studio.log";

  // A private home for this run: data, settings, the single-instance folder.
  auto pid = platform::spawn_detached({"sh", "-c", "exec \"$0\" >\"$1\" 2>&1", QV_STUDIO_FIXTURE, log.string()},
                                      {.extra_env = {{"QV_E2E_PAGE", "files-roundtrip.html"},
                                                     {"HOME", dir.string()},
                                                     {"XDG_DATA_HOME", (dir / "data").string()},
                                                     {"XDG_CONFIG_HOME", (dir / "config").string()},
                                                     {"XDG_CACHE_HOME", (dir / "cache").string()},
                                                     {"XDG_RUNTIME_DIR", (dir / "runtime").string()}}});
  ASSERT_TRUE(pid) << pid.error();

  const fs::path root = dir / "data" / "rur.av.aduvaziri" / "open-cache";
  const fs::path result_file = root / "flip-e2e-result" / "result.json";
  nlohmann::json result;
  const auto deadline = std::chrono::steady_clock::now() + platform::testing::ceiling(45s);
  while (std::chrono::steady_clock::now() < deadline && platform::process_alive(*pid)) {
    if (fs::exists(result_file)) {
      result = nlohmann::json::parse(read_file(result_file), nullptr, false);
      if (!result.is_discarded()) break;  // else the page is still writing it
    }
    std::this_thread::sleep_for(100ms);
  }
  platform::kill_process_tree(*pid);
  ASSERT_TRUE(result.is_object()) << "no result from the page; studio output:\n" << read_file(log);

  constexpr std::size_t size = 7 * 1024 * 1024;
  EXPECT_EQ(result.value("error", ""), "");
  EXPECT_TRUE(result.value("ok", false)) << result.dump();
  EXPECT_EQ(result.value("slices", 0), 3);
  EXPECT_EQ(result.value("length", 0u), size);
  EXPECT_EQ(result.value("firstDifference", 0), -1);
  EXPECT_EQ(result["statsKeys"], nlohmann::json::parse(R"(["entries","bytes"])"));
  EXPECT_EQ(result["stats"]["entries"], 1);
  EXPECT_EQ(result["stats"]["bytes"], size);
  // What reached the disk is the page's pattern, byte for byte.
  const std::string on_disk = read_file(root / "bytes-e2e" / "source.bin");
  EXPECT_EQ(on_disk.size(), size);
  EXPECT_TRUE(on_disk == pattern(size));

  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
