/*
 * Runs the whole update download against a local TLS server with certificates made for the run.
 * The suite creates the certificates, the server and a 1,000-byte installer once, while each test
 * gets a new work folder and fresh hooks. Those hooks record progress, the script to start and the
 * exit status instead of acting on them. Tests call run() and then inspect the recorded values and
 * the files left behind; the last one lets the real script run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <platform/paths.hpp>
#include <platform/process.hpp>

#include "studio/network/update_download.hpp"
#include "test_server.hpp"

namespace {

using namespace studio::network;
namespace fs = std::filesystem;

// Fixed answers let the dummy installer through the version and signature checks, for which its
// filler bytes hold no real data. The signer name comes back in the last progress message.
class AcceptAll : public InstallerProbes {
 public:
  std::string read_file_version(const fs::path&) override { return "999.0.0.0"; }
  SignatureReport check_authenticode(const fs::path&) override { return {"Valid", "CN=Maker"}; }
};

class UpdateDownloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = platform::make_temp_dir("qv-update-server-").value();
    // Has to finish before the server starts, because the server is handed the certificate and key
    // paths in this folder.
    auto ca = platform::run_process({"sh", std::string(QV_NETWORK_TEST_DIR) + "/make_test_ca.sh", dir_.string()});
    ASSERT_TRUE(ca && ca->exit_code == 0);
    server_ = new network_test::TestServer;
    ASSERT_TRUE(server_->start(dir_, (dir_ / "server.crt").string(), (dir_ / "server.key").string()));
    // An installer of 1,000 bytes that starts like a Windows program.
    std::ofstream(dir_ / "installer.bin", std::ios::binary) << "MZ" << std::string(998, 'x');
  }
  static void TearDownTestSuite() {
    // Stops the server process before its folder is removed.
    delete server_;
    fs::remove_all(dir_);
  }
  void SetUp() override {
    work_ = platform::make_temp_dir("qv-update-work-").value();
    // The port belongs to the entry: the server's port is known only at run time, and a host
    // without a port does not match an address that has one.
    settings_.allowed_update_host = {"localhost:" + std::to_string(server_->port())};
    settings_.update_ca_bundle = dir_ / "ca.crt";
    hooks_.temp_dir = work_;
    hooks_.probes = &probes_;
    hooks_.progress = [this](int p, const std::string& s) { events_.emplace_back(p, s); };
    // Records the script and reports success, so the hand-over continues without anything being
    // launched.
    hooks_.start_script = [this](const fs::path& script) -> std::expected<void, std::string> {
      started_ = script;
      return {};
    };
    hooks_.exit_app = [this](int status) { exit_status_ = status; };
    hooks_.exit_delay = std::chrono::milliseconds(0);
  }
  void TearDown() override { fs::remove_all(work_); }

  static std::string url(const std::string& host, const std::string& p) {
    return "https://" + host + ":" + std::to_string(server_->port()) + p;
  }
  static std::string file_url(const std::string& query = "") {
    return url("localhost", "/file?path=" + (dir_ / "installer.bin").string() + query);
  }
  std::expected<void, std::string> run(const std::string& address, std::optional<std::string> sha = std::nullopt) {
    return download_and_install_update(address, "v1.2.3", sha, settings_, hooks_);
  }
  // run() passes "v1.2.3"; the file name carries the normalised version without the v.
  fs::path installer() const { return work_ / "zidoruvuvir_update_1.2.3.exe"; }

  static inline fs::path dir_;
  static inline network_test::TestServer* server_ = nullptr;
  fs::path work_;
  NetworkSettings settings_;
  UpdateHooks hooks_;
  AcceptAll probes_;
  std::vector<std::pair<int, std::string>> events_;
  fs::path started_;
  // Stays at -1 until exit_app is called, which tells "never asked to exit" from exit status 0.
  int exit_status_ = -1;
};

TEST_F(UpdateDownloadTest, DownloadsWithPacedProgressAndHandsOver) {
  auto r = run(file_url("&chunk=30"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(fs::file_size(installer()), 1000u);
  ASSERT_GE(events_.size(), 4u);
  EXPECT_EQ(events_.front(), std::make_pair(0, std::string("正在连接...")));
  int last = 0;
  // Skips the connect event at the front and the two closing events, leaving only the download
  // percentages. A step below five is allowed only on reaching 100.
  for (std::size_t i = 1; i + 2 < events_.size(); ++i) {
    EXPECT_EQ(events_[i].second, "正在下载... " + std::to_string(events_[i].first) + "%");
    EXPECT_TRUE(events_[i].first == 100 || events_[i].first >= last + 5) << events_[i].first;
    last = events_[i].first;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(events_[events_.size() - 2], std::make_pair(100, std::string("下载完成，准备安装...")));
  EXPECT_EQ(events_.back(), std::make_pair(100, std::string("安装包签名有效：CN=Maker")));
  EXPECT_EQ(started_, work_ / "zidoruvuvir_install_1.2.3.sh");
  EXPECT_TRUE(fs::exists(started_));
  EXPECT_EQ(exit_status_, 0);
}

// Without a total size no percentage can be worked out, so nothing is reported between connecting
// and completion.
TEST_F(UpdateDownloadTest, WithoutLengthOnlyConnectAndHundreds) {
  ASSERT_TRUE(run(file_url("&announce=0")).has_value());
  const std::vector<std::pair<int, std::string>> expected{
      {0, "正在连接..."}, {100, "下载完成，准备安装..."}, {100, "安装包签名有效：CN=Maker"}};
  EXPECT_EQ(events_, expected);
}

TEST_F(UpdateDownloadTest, RefusalsAndFailures) {
  EXPECT_EQ(run(url("localhost", "/missing")).error(), "下载失败，状态码: 404 Not Found");
  EXPECT_FALSE(fs::exists(installer()));

  // This reaches the same server by its number instead of its name, so the refusal rests on the
  // host text alone. It is tried first as a redirect target, then as the starting address.
  const std::string foreign = url("127.0.0.1", "/file?path=" + (dir_ / "installer.bin").string());
  EXPECT_EQ(run(url("localhost", "/redirect-to?url=" + foreign)).error(), "更新下载地址不属于官方站点，已拒绝。");
  // A redirect to plain http gets the unofficial-site text, not the HTTPS error that
  // check_update_url gives for such an address.
  EXPECT_EQ(run(url("localhost", "/redirect-to?url=http://localhost/x")).error(),
            "更新下载地址不属于官方站点，已拒绝。");
  EXPECT_EQ(run(foreign).error(), "更新下载地址不属于官方站点，已拒绝。");

  // One byte more than 600 MiB (629,145,600), so the announced size alone is enough to refuse it.
  EXPECT_EQ(run(url("localhost", "/announce?n=629145601")).error(), "更新包体积超出限制。");
  EXPECT_FALSE(fs::exists(installer()));

  // The file has 1,000 bytes and no announced length, so the limit must be applied to the bytes as
  // they arrive, and the partial file removed.
  settings_.max_installer_bytes = 500;
  EXPECT_EQ(run(file_url("&announce=0&chunk=100")).error(), "更新包体积超出限制。");
  EXPECT_FALSE(fs::exists(installer()));
  settings_.max_installer_bytes = 629'145'600;

  // A digest of the wrong length is noticed after the download; the file stays.
  EXPECT_EQ(run(file_url(), std::string(63, 'a')).error(), "更新包校验值格式无效。");
  EXPECT_TRUE(fs::exists(installer()));
  // A rejected installer is deleted.
  EXPECT_EQ(run(file_url(), std::string(64, 'a')).error(), "更新包校验失败，安装包可能已被篡改。");
  EXPECT_FALSE(fs::exists(installer()));

  settings_.update_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";  // does not know the test CA
  // Only the prefix is compared, because the rest is the detail of the failed TLS connection.
  EXPECT_EQ(run(file_url()).error().rfind("下载请求失败: ", 0), 0u);
  // Covers every attempt above: none of them may start a script or ask the program to exit.
  EXPECT_EQ(exit_status_, -1);
  EXPECT_TRUE(started_.empty());
}

TEST_F(UpdateDownloadTest, AllowedRedirectIsFollowed) {
  // This address contains no &, so it can travel unescaped as the single url parameter.
  const std::string target = file_url();
  ASSERT_TRUE(run(url("localhost", "/redirect-to?url=" + target)).has_value());
  EXPECT_EQ(fs::file_size(installer()), 1000u);
}

TEST_F(UpdateDownloadTest, HandOverScriptRunsInstallerThenCleansUp) {
  // A recording launcher, and a "studio" that has already ended.
  const fs::path record = work_ / "launched";
  const fs::path launcher = work_ / "launcher";
  // Writes its first argument without a newline, so the record can be compared exactly with the
  // installer path.
  std::ofstream(launcher) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
  fs::permissions(launcher, fs::perms::owner_all);
  // The script waits for the studio's process to end. Giving it the id of a finished process lets
  // it go on at once.
  auto gone = platform::spawn_detached({"true"});
  ASSERT_TRUE(gone.has_value());
  for (int i = 0; i < 100 && platform::process_alive(*gone); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  hooks_.studio_pid = *gone;
  hooks_.launcher = launcher;
  hooks_.start_script = nullptr;  // the real detached start

  ASSERT_TRUE(run(file_url()).has_value());
  const fs::path script = work_ / "zidoruvuvir_install_1.2.3.sh";
  // The script runs detached, so its end shows only in both files disappearing. The wait is at
  // most 150 × 100 ms, 15 seconds, and the record is read afterwards.
  for (int i = 0; i < 150 && (fs::exists(script) || fs::exists(installer())); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), installer().string());
  EXPECT_FALSE(fs::exists(installer()));
  EXPECT_FALSE(fs::exists(script));
}

}  // namespace
