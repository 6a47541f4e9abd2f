// The size limit of remote fetches on a large reply: 400 MiB announced with a
// Content-Length (curl refuses it by itself) against the same amount sent
// chunked (no length; the fetch stops the transfer once the file passes the
// limit). Each fetch runs in a child process of this program, which reports
// its own peak memory, so the figures hold the fetch alone.
// Usage: studio_fetch_limit_bench [MiB, default 400]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "studio/network/remote_fetch.hpp"

namespace fs = std::filesystem;
using namespace studio::network;

namespace {

int child(const std::string& url) {
  const auto start = std::chrono::steady_clock::now();
  auto r = remote_fetch_worker(fetch_member(FetchKind::text), NetworkSettings{}, url, nullptr);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // VmHWM belongs to this program's own memory map (getrusage would also
  // count the parent's pages shared until exec).
  long hwm_kib = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) hwm_kib = std::atol(line.c_str() + 6);
  }
  std::printf("%.0f %ld %s\n", ms, hwm_kib, r ? "fetched" : r.error().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--fetch") return child(argv[2]);
  const long mib = argc > 1 ? std::atol(argv[1]) : 400;
  auto work = platform::make_temp_dir("qv-fetch-bench-");
  if (!work) return 1;
  const fs::path port_file = *work / "port";
  auto server =
      platform::spawn_detached({"python3", std::string(QV_NETWORK_TEST_DIR) + "/test_server.py", port_file.string()});
  if (!server) return 1;
  int port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file) >> port;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string n = std::to_string(mib * 1024 * 1024);
  std::printf("%-34s %10s %14s  %s\n", "reply", "time ms", "peak RSS KiB", "result");
  double times[2] = {0, 0};
  long peaks[2] = {0, 0};
  const std::pair<const char*, std::string> cases[] = {{"announced (Content-Length)", "/sized?n=" + n},
                                                       {"chunked (no length)", "/chunked?n=" + n}};
  for (int i = 0; i < 2; ++i) {
    auto run = platform::run_process({argv[0], "--fetch", base + cases[i].second});
    if (!run) return 1;
    std::istringstream in(run->out);
    std::string result;
    in >> times[i] >> peaks[i];
    std::getline(in, result);
    std::printf("%-34s %10.0f %14ld %s\n", (std::to_string(mib) + " MiB " + cases[i].first).c_str(), times[i], peaks[i],
                result.c_str());
  }
  std::printf("chunked / announced: time %.2f, peak memory %.2f\n", times[1] / times[0],
              static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]));
  platform::kill_process_tree(*server);
  fs::remove_all(*work);
  return 0;
}
