// Runtime provisioning: the engine over recorded seams, the libcurl download over
// a local HTTPS server with a test CA, and the signature check over signed
// Windows programs built with mingw-w64.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include <platform/paths.hpp>
#include <platform/process.hpp>

#include "runtime_provisioning.hpp"
#include "test_server.hpp"

namespace zeft::runner {
namespace {
namespace fs = std::filesystem;

// The error text, or empty on success.
template <typename T>
std::string err(const std::expected<T, std::string>& r) {
  return r ? std::string() : r.error();
}

// The largest 64-bit value is accepted and one more gives no value, not a wrapped number. One
// leading plus is allowed; a minus, a second sign, inner blanks or trailing letters reject the
// whole text, so "12ab" does not count as 12.
TEST(DeclaredLength, OnlyPlainDecimalCounts) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{{"131072", 131072},
                                                                                {"+200", 200},
                                                                                {"0", 0},
                                                                                {"18446744073709551615", UINT64_MAX},
                                                                                {"18446744073709551616", std::nullopt},
                                                                                {"-5", std::nullopt},
                                                                                {"12ab", std::nullopt},
                                                                                {"", std::nullopt},
                                                                                {"+", std::nullopt},
                                                                                {"1 2", std::nullopt},
                                                                                {"++1", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_declared_length(text), want) << text;
}

// The number is the time since the epoch in milliseconds. A clock set before the epoch gives 0,
// which keeps a minus sign out of the folder name.
TEST(DownloadFolder, NamedByPidAndMilliseconds) {
  using namespace std::chrono;
  EXPECT_EQ(download_folder_path("/t", 42, system_clock::time_point(milliseconds(1234))),
            fs::path("/t/zeft-webview2-42-1234"));
  EXPECT_EQ(download_folder_path("/t", 7, system_clock::time_point(milliseconds(-5))),
            fs::path("/t/zeft-webview2-7-0"));
}

// --- the engine over recorded seams ----------------------------------------------------

struct ScriptedDetector : RuntimeDetector {
  // Counted from 0: with 5, calls 0 to 4 fail and the sixth call reports the runtime.
  int present_from_call = -1;  // -1: never
  int calls = 0;
  std::expected<std::string, std::string> detect() override {
    const int call = calls++;
    if (present_from_call >= 0 && call >= present_from_call) return std::string("1.0.0");
    return std::unexpected(std::string("运行时检测未返回版本号"));
  }
};

struct MemoryDownloader : BootstrapperDownloader {
  std::optional<std::string> length;
  std::string body;
  // Each piece leads to one progress report, so this size decides which percentages the tests
  // expect.
  std::size_t piece = 65536;
  std::string user_agent;
  // Follows the order a sink relies on: begin with the declared length first, then the body in
  // pieces. Either call may return false to stop the transfer. The size tests expect the
  // installer's own message and not "aborted", so the reason held by the sink must win over the
  // downloader's error.
  std::expected<void, std::string> fetch(const std::string&, std::string_view ua, DownloadSink& sink) override {
    user_agent = ua;
    if (!sink.begin(length)) return std::unexpected(std::string("aborted"));
    // The last piece takes what is left: 200000 bytes are three full pieces and one of 3392. An
    // empty body makes no data call.
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (!sink.data(std::span<const char>(body).subspan(at, std::min(piece, body.size() - at)))) {
        return std::unexpected(std::string("aborted"));
      }
    }
    return {};
  }
};

struct FixedVerifier : SignatureVerifier {
  // Empty means the signature is accepted.
  std::optional<SignatureFailure> failure;
  int calls = 0;
  std::expected<void, SignatureFailure> verify(const fs::path& file) override {
    ++calls;
    EXPECT_TRUE(fs::exists(file));  // checked while it is still there
    if (failure) return std::unexpected(*failure);
    return {};
  }
};

struct RecordingRunner : InstallerRunner {
  // An int is the exit code of a program that ran; the error side means that it could not be
  // started at all.
  std::expected<int, std::string> answer = 0;
  std::vector<std::vector<std::string>> runs;
  std::expected<int, std::string> run(const fs::path& program, const std::vector<std::string>& args) override {
    // Only the file name is recorded, since the folder differs from run to run.
    std::vector<std::string> call{program.filename().string()};
    call.insert(call.end(), args.begin(), args.end());
    runs.push_back(call);
    return answer;
  }
};

// The defaults lead to a successful install, so a test changes just the one seam it is about. The
// seams hold plain pointers to the fixture's members and own nothing.
class InstallEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = platform::make_temp_dir("zeft-provision-test-").value();
    // Declared length and body agree, as "MZ" and 199998 fillers make 200000 bytes, a size within
    // the limits.
    downloader_.length = std::to_string(200'000);
    downloader_.body = "MZ" + std::string(199'998, 'x');
    detector_.present_from_call = 0;
    seams_.detector = &detector_;
    seams_.downloader = &downloader_;
    seams_.verifier = &verifier_;
    seams_.runner = &runner_;
    // Records the wait instead of taking it; the longest case would otherwise last 60 times 500
    // ms, which is 30 seconds.
    seams_.sleep = [this](std::chrono::milliseconds d) { sleeps_.push_back(d); };
    seams_.bootstrapper_url = "https://example.invalid/bootstrapper";
    // Lies inside the temporary root, so anything left there is removed with the root. The tests
    // check that the installer itself has already deleted it.
    seams_.download_folder = root_ / "zeft-webview2-1-2";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Progress is appended, so a test that installs several times clears the list when it wants one
  // run's values.
  std::expected<void, std::string> install() {
    return install_webview2_runtime(seams_, [this](std::uint32_t p) { progress_.push_back(p); });
  }

  fs::path root_;
  ScriptedDetector detector_;
  MemoryDownloader downloader_;
  FixedVerifier verifier_;
  RecordingRunner runner_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::uint32_t> progress_;
  InstallSeams seams_;
};

// Percentages are whole numbers with the fraction dropped: 65536 of 200000 bytes times 70 is 22.9,
// reported as 22, then 45, 68 and 70. The second 70 belongs to the format check.
TEST_F(InstallEngine, SuccessRunsTheCheckedBootstrapperAndCleansUp) {
  ASSERT_TRUE(install());
  EXPECT_EQ(downloader_.user_agent, "ZEFT-Secure-Reader/0.1");
  ASSERT_EQ(runner_.runs.size(), 1u);
  EXPECT_EQ(runner_.runs[0], (std::vector<std::string>{"MicrosoftEdgeWebView2Setup.exe", "/silent", "/install"}));
  EXPECT_EQ(verifier_.calls, 1);
  // 0 at the start, then in proportion up to 70 per 64 KiB read, 70 after the format check.
  EXPECT_EQ(progress_, (std::vector<std::uint32_t>{0, 22, 45, 68, 70, 70}));
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_FALSE(fs::exists(seams_.download_folder));
}

// Size is checked twice: the declared length before the transfer and the received byte count for
// the body. The two are not compared with each other, so a body of 100000 bytes announced as
// 200000 fails for its own size. A length that cannot be parsed counts as not declared. 16777216
// bytes is the largest size accepted.
TEST_F(InstallEngine, SizeRules) {
  struct Case {
    std::optional<std::string> length;
    std::size_t body;
    std::string error;  // empty: passes the size rules
  };
  const std::vector<Case> cases{
      {"100000", 200'000, "WebView2 安装器大小异常：100000 bytes"},
      {"20000000", 200'000, "WebView2 安装器大小异常：20000000 bytes"},
      {std::nullopt, 100'000, "WebView2 安装器下载大小异常：100000 bytes"},
      {"200000", 100'000, "WebView2 安装器下载大小异常：100000 bytes"},  // not compared with the length
      {std::nullopt, 16'777'216, ""},
      {std::nullopt, 16'777'217, "WebView2 安装器下载大小异常：16777217 bytes"},
      {"20x", 131'072, ""},
  };
  for (const auto& c : cases) {
    downloader_.length = c.length;
    // The two bytes of "MZ" are part of the wanted size, hence the subtraction.
    downloader_.body = "MZ" + std::string(c.body - 2, 'x');
    // After the loop only the last case's values remain. Its 131072 bytes arrive in two pieces,
    // which give the two reports of 1 between the 0 and the 70.
    progress_.clear();
    auto result = install();
    if (c.error.empty())
      EXPECT_TRUE(result) << c.body;
    else
      EXPECT_EQ(err(result), c.error);
    EXPECT_FALSE(fs::exists(seams_.download_folder));
  }
  // A declared length that is not a number leaves the download at 1 %.
  EXPECT_EQ(progress_, (std::vector<std::uint32_t>{0, 1, 1, 70}));
}

// Not even the first 0 is reported, so progress starts only once the declared length has been
// accepted.
TEST_F(InstallEngine, DeclaredSizeFailsBeforeAnythingIsWritten) {
  downloader_.length = "100000";
  auto recorder = [this](std::uint32_t p) { progress_.push_back(p); };
  EXPECT_FALSE(install_webview2_runtime(seams_, recorder));
  EXPECT_TRUE(progress_.empty());
}

// The checks run in a fixed order, format, then signature, then start. A body that begins with
// "ZM" never gets to the verifier, and none of the five failed installs reaches the runner.
TEST_F(InstallEngine, FormatAndSignatureAreCheckedBeforeRunning) {
  downloader_.body = "ZM" + std::string(199'998, 'x');
  EXPECT_EQ(err(install()), "下载内容不是有效的 Windows 可执行文件");
  EXPECT_EQ(verifier_.calls, 0);

  downloader_.body = "MZ" + std::string(199'998, 'x');
  const std::vector<std::pair<SignatureFailure, std::string>> failures{{SignatureFailure::NotSigned, "0x800B0100"},
                                                                       {SignatureFailure::HashMismatch, "0x80096010"},
                                                                       {SignatureFailure::NotTrusted, "0x800B0109"},
                                                                       {SignatureFailure::Unknown, "0x800B0001"}};
  for (const auto& [failure, code] : failures) {
    verifier_.failure = failure;
    EXPECT_EQ(err(install()), "WebView2 安装器 Authenticode 校验失败：" + code);
  }
  EXPECT_TRUE(runner_.runs.empty());
}

// The detector has the last word once the installer has run: exit code 1 is a success if the
// runtime is found. A failing code without a runtime is reported at once, while code 0 is followed
// by repeated detection, at most 60 waits. An installer that could not be started is an error even
// though the detector would find the runtime.
TEST_F(InstallEngine, ExitCodesAndRedetection) {
  struct Case {
    std::expected<int, std::string> exit;
    // With 5, detector calls 0 to 4 miss and each miss costs one wait, which explains the five
    // sleeps expected for that case.
    int present_from;  // detector call from which the runtime is there
    std::string error;
    std::size_t sleeps;
  };
  const std::vector<Case> cases{
      {3010, 0, "", 0},
      {1, 0, "", 0},  // failed, yet the runtime is there
      {2, -1, "WebView2 安装器退出码：2", 0},
      {0, 5, "", 5},
      {0, -1, "安装完成后仍未检测到 WebView2 Runtime", 60},
      {std::unexpected(std::string("Permission denied")), 0, "启动 WebView2 安装器失败：Permission denied", 0},
  };
  for (const auto& c : cases) {
    runner_.answer = c.exit;
    // Assigning a fresh object sets the call counter back to 0 while the address stays the same,
    // so the pointer in the seams remains valid.
    detector_ = ScriptedDetector{};
    detector_.present_from_call = c.present_from;
    sleeps_.clear();
    progress_.clear();
    auto result = install();
    if (c.error.empty())
      EXPECT_TRUE(result) << err(result);
    else
      EXPECT_EQ(err(result), c.error);
    EXPECT_EQ(sleeps_.size(), c.sleeps);
    for (auto d : sleeps_) EXPECT_EQ(d, std::chrono::milliseconds(500));
  }
}

TEST_F(InstallEngine, RedetectionProgressRisesTo99) {
  detector_.present_from_call = -1;
  EXPECT_FALSE(install());
  // Takes the last 60 reports, one for each detection attempt. They climb from 68 to 99 and never
  // show 100, which is kept for the finished install. Only this tail is tested for rising order.
  const std::vector<std::uint32_t> tail(progress_.end() - 60, progress_.end());
  EXPECT_EQ(tail.front(), 68u);
  EXPECT_EQ(tail[1], 69u);
  EXPECT_EQ(tail[3], 70u);
  EXPECT_EQ(tail.back(), 99u);
  EXPECT_TRUE(std::is_sorted(tail.begin(), tail.end()));
}

TEST_F(InstallEngine, InstallThreadSendsOneFinished) {
  auto channel = std::make_shared<InstallerChannel>();
  {
    // The sender lives in its own block, so it is gone before the channel is read. The thread
    // function is called directly here, and its messages wait in the channel.
    InstallerChannel::Sender sender(channel);
    webview2_install_thread(seams_, sender);
  }
  InstallerMessage message;
  std::optional<InstallerFinished> finished;
  // A wait of 0 ms empties the queue without blocking. The assertion at the top of the loop fails
  // if any message comes after the finished one, so it covers both a second finish and late
  // progress.
  while (channel->receive_for(std::chrono::milliseconds(0), message) == InstallerChannel::Wait::Message) {
    ASSERT_FALSE(finished);
    if (auto* f = std::get_if<InstallerFinished>(&message)) finished = *f;
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->version.value_or(""), "1.0.0");
}

// --- the main thread's waiting loop ----------------------------------------------------

struct FakeWindow : PreparationView {
  // These point into the fixture because the waiting loop owns the window, which is gone by the
  // time the test looks at the results.
  std::vector<std::uint32_t>* percents;
  int* raises;
  int close_after_pumps;
  int pumps = 0;
  bool is_closed = false;
  void set_percent(std::uint32_t p) override { percents->push_back(p); }
  bool closed() const override { return is_closed; }
  // Plays the user closing the window during the given pump. Pumps are counted from 1, so -1
  // matches none and the window stays open.
  void pump_events() override {
    if (++pumps == close_after_pumps) is_closed = true;
  }
  void raise() override { ++*raises; }
};

// Builds the seams for the waiting loop with a made-up clock and an installer that each test
// supplies. Results are kept here, outside the window object.
struct EnsureLoop : ::testing::Test {
  ScriptedDetector detector;
  std::vector<std::uint32_t> percents;
  int raises = 0;
  int windows = 0;
  int close_after_pumps = -1;
  std::chrono::steady_clock::time_point clock{};
  // The default installer returns at once and drops its sender without a message.
  std::function<void(InstallerChannel::Sender)> installer = [](InstallerChannel::Sender) {};

  std::expected<std::string, std::string> ensure() {
    EnsureSeams seams;
    seams.detector = &detector;
    seams.create_window = [this] {
      ++windows;
      auto w = std::make_unique<FakeWindow>();
      w->percents = &percents;
      w->raises = &raises;
      w->close_after_pumps = close_after_pumps;
      return w;
    };
    // The installer runs inside this call and not on a thread, so its messages are already queued
    // when the loop starts to wait.
    seams.start_installer = [this](InstallerChannel::Sender s) { installer(std::move(s)); };
    // Each reading of the clock moves it on by 100 ms.
    seams.now = [this] { return clock += std::chrono::milliseconds(100); };
    return ensure_webview2_runtime(seams);
  }
};

// Detection comes first: when it succeeds, neither the window nor the installer is created.
TEST_F(EnsureLoop, PresentRuntimeShowsNothing) {
  detector.present_from_call = 0;
  bool started = false;
  installer = [&](InstallerChannel::Sender) { started = true; };
  EXPECT_EQ(ensure().value_or(""), "1.0.0");
  EXPECT_EQ(windows, 0);
  EXPECT_FALSE(started);
}

TEST_F(EnsureLoop, ProgressThenVersion) {
  installer = [](InstallerChannel::Sender s) {
    s.send(InstallerProgress{0});
    s.send(InstallerProgress{35});
    s.send(InstallerFinished{std::string("2.0")});
  };
  EXPECT_EQ(ensure().value_or(""), "2.0");
  EXPECT_EQ(windows, 1);
  // The first 0 and 1 come from the waiting loop itself. The installer's 0 and 35 are then passed
  // on as they are, even though the display goes back from 1 to 0, and the finish sets 100.
  EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 1, 0, 35, 100}));
}

TEST_F(EnsureLoop, ErrorsCancelAndAbandonedThread) {
  installer = [](InstallerChannel::Sender s) { s.send(InstallerFinished{std::unexpected(std::string("boom"))}); };
  EXPECT_EQ(err(ensure()), "boom");

  installer = [](InstallerChannel::Sender) {};  // ends without a Finished
  // When the last sender goes away without a result, the loop must end with an error; otherwise it
  // would wait for ever.
  EXPECT_EQ(err(ensure()), "WebView2 安装后台任务意外结束");

  // A thread that keeps running while the user closes the window.
  auto keep = std::make_shared<std::optional<InstallerChannel::Sender>>();
  // Storing a copy of the sender keeps the channel open after the call returns, so closing the
  // window is the only way out of the loop.
  installer = [keep](InstallerChannel::Sender s) { keep->emplace(s); };
  close_after_pumps = 5;
  // The two runs before this may have raised their windows, and the limits below are for this run
  // alone.
  raises = 0;
  EXPECT_EQ(err(ensure()), "已取消 WebView2 Runtime 安装");
  // The clock moves 200 ms per round, so the window is raised on every other round.
  EXPECT_GE(raises, 2);
  EXPECT_LE(raises, 3);
}

// --- the real download and signature check ------------------------------------------

class RealFacilities : public ::testing::Test {
 protected:
  // Certificates come first, because the server needs its certificate and key to start. The signed
  // sample programs go to a subfolder. This is done once for the suite, and the tests only read
  // the results.
  static void SetUpTestSuite() {
    dir_ = platform::make_temp_dir("zeft-provision-server-").value();
    auto ca = platform::run_process({"sh", std::string(QV_NETWORK_TEST_DIR) + "/make_test_ca.sh", dir_.string()});
    ASSERT_TRUE(ca && ca->exit_code == 0);
    auto pe = platform::run_process(
        {"sh", std::string(QV_NETWORK_TEST_DIR) + "/make_pe_fixtures.sh", (dir_ / "pe").string()});
    ASSERT_TRUE(pe && pe->exit_code == 0) << (pe ? pe->err : pe.error());
    server_ = new network_test::TestServer;
    ASSERT_TRUE(server_->start(dir_, (dir_ / "server.crt").string(), (dir_ / "server.key").string()));
    // Passes both the size limits and the "MZ" check, so a full install can succeed with it.
    std::ofstream(dir_ / "boot.exe", std::ios::binary) << "MZ" << std::string(199'998, 'x');
  }
  static void TearDownTestSuite() {
    // The server is stopped before the folder with its files is deleted.
    delete server_;
    fs::remove_all(dir_);
  }
  // Only the downloader is real here. Verifier and runner are the recorded ones, so no downloaded
  // file is ever started.
  void SetUp() override {
    work_ = platform::make_temp_dir("zeft-provision-work-").value();
    seams_.detector = &detector_;
    detector_.present_from_call = 0;
    seams_.downloader = &downloader_;
    seams_.verifier = &verifier_;
    seams_.runner = &runner_;
    seams_.sleep = [](std::chrono::milliseconds) {};
    seams_.download_folder = work_ / "zeft-webview2-1-2";
  }
  void TearDown() override { fs::remove_all(work_); }

  static std::string url(const std::string& path) {
    return "https://localhost:" + std::to_string(server_->port()) + path;
  }
  std::expected<void, std::string> install(const std::string& path) {
    seams_.bootstrapper_url = url(path);
    return install_webview2_runtime(seams_, [this](std::uint32_t p) { progress_.push_back(p); });
  }

  static inline fs::path dir_;
  static inline network_test::TestServer* server_ = nullptr;
  fs::path work_;
  ScriptedDetector detector_;
  // The fixture object is built for each test after the suite setup, so dir_ already has its value
  // when this path is formed.
  CurlDownloader downloader_{dir_ / "ca.crt"};
  FixedVerifier verifier_;
  RecordingRunner runner_;
  InstallSeams seams_;
  std::vector<std::uint32_t> progress_;
};

TEST_F(RealFacilities, DownloadOverHttps) {
  // A redirect chain, then the file in small pieces: progress rises in proportion.
  const auto encode = [](const std::string& text) {
    std::string out;
    // The unsigned type matters: isalnum is undefined for negative values, and the two hex digits
    // are taken from the value by shift and mask. A colon, 0x3A, becomes "%3A".
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_')
        out.push_back(static_cast<char>(c));
      else
        out += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    }
    return out;
  };
  const std::string file = url("/file?chunk=50000&path=" + encode((dir_ / "boot.exe").string()));
  // Each hop carries the next address as a query value, so the inner one is encoded twice: the
  // colon is "%3A" here and "%253A" in the request below. Each redirect decodes one layer.
  const std::string hop = url("/redirect-to?url=" + encode(file));
  auto chained = install("/redirect-to?url=" + encode(hop));
  ASSERT_TRUE(chained) << chained.error();
  // The network decides how the body is split, so exact values cannot be expected as they are with
  // the memory downloader. Start, end and rising order are still certain.
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), 0u);
  EXPECT_EQ(progress_.back(), 70u);
  EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
  EXPECT_EQ(runner_.runs.size(), 1u);

  // Only the start of each message is compared, because the rest of a failed request's text comes
  // from the transfer. The requests with announce=0 send no length, so their size is caught while
  // counting the received bytes. The last body has an accepted size and is refused only for its
  // content.
  const std::vector<std::pair<std::string, std::string>> failures{
      {"/missing", "下载 WebView2 安装器失败："},
      {"/redirect/12", "下载 WebView2 安装器失败："},  // more than 10 redirects
      {"/sized?n=100000", "WebView2 安装器大小异常：100000 bytes"},
      {"/announce?n=20000000", "WebView2 安装器大小异常：20000000 bytes"},
      {"/sized?announce=0&n=100000", "WebView2 安装器下载大小异常：100000 bytes"},
      {"/sized?announce=0&n=16777217", "WebView2 安装器下载大小异常：16777217 bytes"},
      {"/sized?n=16777216", "下载内容不是有效的 Windows 可执行文件"},  // the size passes
  };
  for (const auto& [path, prefix] : failures) {
    auto result = install(path);
    ASSERT_FALSE(result) << path;
    EXPECT_TRUE(result.error().starts_with(prefix)) << path << ": " << result.error();
    EXPECT_FALSE(fs::exists(seams_.download_folder)) << path;
  }

  // A body shorter than announced is the client's read error, not a request failure.
  auto short_body = install("/announce?n=200000");
  ASSERT_FALSE(short_body);
  EXPECT_FALSE(short_body.error().starts_with("下载 WebView2 安装器失败")) << short_body.error();
  EXPECT_FALSE(short_body.error().empty());

  // A server the bundle does not know is refused.
  CurlDownloader system_roots{fs::path("/etc/ssl/certs/ca-certificates.crt")};
  // Replaces the fixture's downloader for the rest of this test. The requested size is an accepted
  // one, so the refusal comes from the connection and not from the size rules.
  seams_.downloader = &system_roots;
  EXPECT_TRUE(err(install("/sized?n=200000")).starts_with("下载 WebView2 安装器失败："));
}

TEST_F(RealFacilities, SignatureStatuses) {
  const fs::path pe = dir_ / "pe";
  struct Case {
    std::string file;
    std::string ca;
    std::optional<SignatureFailure> want;
  };
  // The same signed file appears with two authorities, which shows that the verdict depends on the
  // bundle given to the verifier as well as on the file. The other rows change the file and keep
  // the authority.
  const std::vector<Case> cases{
      {"signed.exe", "ca.crt", std::nullopt},
      {"signed.exe", "other.crt", SignatureFailure::NotTrusted},
      {"tampered.exe", "ca.crt", SignatureFailure::HashMismatch},
      {"v2.exe", "ca.crt", SignatureFailure::NotSigned},
      {"text.exe", "ca.crt", SignatureFailure::Unknown},
  };
  for (const auto& c : cases) {
    // A new verifier is made for each row because the bundle is fixed when it is constructed.
    OsslsigncodeVerifier verifier(pe / c.ca);
    const auto result = verifier.verify(pe / c.file);
    if (!c.want)
      EXPECT_TRUE(result) << c.file;
    else
      EXPECT_EQ((result ? SignatureFailure{} : result.error()), *c.want) << c.file << " " << c.ca;
  }
}

}  // namespace
}  // namespace zeft::runner
