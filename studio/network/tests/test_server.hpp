/*
 * Launches a Python server as a detached child and learns its port from a file that the child is
 * told to write. start() must return true before port() is meaningful, and the destructor ends the
 * whole process tree.
 */
#pragma once
// Starts tests/test_server.py on 127.0.0.1 for the duration of a test suite.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <platform/paths.hpp>
#include <platform/process.hpp>

namespace network_test {

namespace fs = std::filesystem;

class TestServer {
 public:
  // With cert and key the server speaks TLS.
  bool start(const fs::path& work_dir, const std::string& cert = "", const std::string& key = "") {
    // The counter is shared by all instances, so a second server in the same folder waits for its
    // own file, not an earlier one.
    const fs::path port_file = work_dir / ("port-" + std::to_string(counter_++));
    std::vector<std::string> argv{"python3", std::string(QV_NETWORK_TEST_DIR) + "/test_server.py", port_file.string()};
    if (!cert.empty()) argv.insert(argv.end(), {cert, key});
    auto pid = platform::spawn_detached(argv);
    if (!pid) return false;
    pid_ = *pid;
    // Waits up to 500 × 10 ms, about five seconds. If no file appears, the read leaves port_ at 0
    // and start() returns false.
    for (int i = 0; i < 500 && !fs::exists(port_file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(port_file) >> port_;
    return port_ != 0;
  }
  ~TestServer() {
    if (pid_ > 0) platform::kill_process_tree(pid_);
  }
  int port() const { return port_; }

 private:
  int pid_ = 0;
  int port_ = 0;
  static inline int counter_ = 0;
};

}  // namespace network_test
