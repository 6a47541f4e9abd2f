#pragma once
// Drives the real studio program (on the fixture page tree) under the test's
// display: a private set of XDG folders, a recording xdg-open on PATH, and a
// loopback HTTP server that serves remote pages and collects the pages' reports.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/testing/time_scale.hpp"

namespace e2e {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class ReportServer {
 public:
  ReportServer();
  ~ReportServer();
  int port() const { return port_; }
  // The report of `step`, waiting up to `timeout` (on an ordinary machine; scaled by QV_TEST_TIME_SCALE) for it.
  std::optional<Json> wait(const std::string& step, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  bool has(const std::string& step);
  int requests_for(const std::string& path_prefix);
  // Runs on the server thread when `step` arrives, before the page is answered.
  void on_report(const std::string& step, std::function<void(const Json&)> hook);

 private:
  void serve();
  void handle(int client);
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Json> reports_;
  std::map<std::string, std::function<void(const Json&)>> hooks_;
  std::vector<std::string> requests_;
  bool stopping_ = false;
};

struct Sandbox {
  Sandbox();
  ~Sandbox();
  fs::path root, runtime, data, config, cache, bin, xdg_log;
  std::vector<std::string> environment(const std::string& page) const;
};

struct Child {
  int pid = -1;
  // Exit status, or nothing when it did not end in `timeout` (on an ordinary machine; scaled).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill();
};

fs::path studio_program();
Child start_studio(const Sandbox& sandbox, const std::string& page, const std::vector<std::string>& args = {},
                   const std::optional<fs::path>& cwd = std::nullopt, bool with_display = true);
std::string run_capture(const std::vector<std::string>& argv);

}  // namespace e2e
