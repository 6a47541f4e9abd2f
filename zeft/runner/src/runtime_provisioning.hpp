#pragma once
// Makes sure the web-view runtime is present before a book run starts: detect it,
// and when it is missing download the publisher's bootstrapper into a private
// folder, check its size, format and signature, run it and wait until the runtime
// can be found. Every outside facility is a seam so the engine runs in tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zeft::runner {

// The publisher's link that redirects to the current bootstrapper.
inline constexpr std::string_view kBootstrapperUrl = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
inline constexpr std::string_view kBootstrapperUserAgent = "ZEFT-Secure-Reader/0.1";
inline constexpr std::string_view kBootstrapperFileName = "MicrosoftEdgeWebView2Setup.exe";
inline constexpr std::uint64_t kBootstrapperMinBytes = 131'072;
inline constexpr std::uint64_t kBootstrapperMaxBytes = 16'777'216;
inline constexpr std::size_t kDownloadReadBytes = 65'536;
inline constexpr int kRedetectAttempts = 60;
inline constexpr std::chrono::milliseconds kRedetectPause{500};
inline constexpr std::chrono::milliseconds kMessageWait{16};
inline constexpr std::chrono::milliseconds kRaiseInterval{250};

// Messages from the installer thread to the main thread.
struct InstallerProgress {
  std::uint32_t percent = 0;
};
struct InstallerFinished {
  std::expected<std::string, std::string> version;
};
using InstallerMessage = std::variant<InstallerProgress, InstallerFinished>;

// Unbounded channel; closed for the receiver once every sender is gone.
class InstallerChannel {
 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<InstallerChannel> channel);
    Sender(const Sender& other);
    Sender& operator=(const Sender&) = delete;
    ~Sender();
    void send(InstallerMessage message) const;

   private:
    std::shared_ptr<InstallerChannel> channel_;
  };
  enum class Wait { Message, Timeout, Closed };

  // Waits up to `timeout` for a message; answers what happened.
  Wait receive_for(std::chrono::milliseconds timeout, InstallerMessage& out);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<InstallerMessage> queue_;
  int senders_ = 0;
};
using ProgressSender = std::function<void(std::uint32_t percent)>;

// --- seams ---------------------------------------------------------------------------

class RuntimeDetector {
 public:
  virtual ~RuntimeDetector() = default;
  // The runtime's version text, or the detection error text.
  virtual std::expected<std::string, std::string> detect() = 0;
};

// What the downloader hands the engine: the declared length header once (before
// any body byte, also for an empty body), then the body in pieces. An error of
// the sink ends the transfer and is answered as the sink's own error.
class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  virtual std::expected<void, std::string> begin(std::optional<std::string_view> content_length) = 0;
  virtual std::expected<void, std::string> data(std::span<const char> bytes) = 0;
};

class BootstrapperDownloader {
 public:
  virtual ~BootstrapperDownloader() = default;
  // GET with redirects followed (at most 10) and statuses of 400 or more as failures.
  // The error is the client's text.
  virtual std::expected<void, std::string> fetch(const std::string& url, std::string_view user_agent,
                                                 DownloadSink& sink) = 0;
};

enum class SignatureFailure : std::uint32_t {
  NotSigned = 0x800B0100,     // no signature found
  HashMismatch = 0x80096010,  // the file changed after signing
  NotTrusted = 0x800B0109,    // chain ends at a root the bundle does not hold
  Unknown = 0x800B0001,       // the checker failed or answered something else
};

class SignatureVerifier {
 public:
  virtual ~SignatureVerifier() = default;
  virtual std::expected<void, SignatureFailure> verify(const std::filesystem::path& file) = 0;
};

class InstallerRunner {
 public:
  virtual ~InstallerRunner() = default;
  // Runs the program with the arguments and waits; answers its exit code or why it
  // could not be started.
  virtual std::expected<int, std::string> run(const std::filesystem::path& program,
                                              const std::vector<std::string>& args) = 0;
};

struct InstallSeams {
  RuntimeDetector* detector = nullptr;
  BootstrapperDownloader* downloader = nullptr;
  SignatureVerifier* verifier = nullptr;
  InstallerRunner* runner = nullptr;
  std::function<void(std::chrono::milliseconds)> sleep;  // the pause between re-detections
  std::string bootstrapper_url;
  std::filesystem::path download_folder;
};

// "+123" and "123" parse; anything else (signs, letters, spaces, overflow) does not.
std::optional<std::uint64_t> parse_declared_length(std::string_view header);

// "zeft-webview2-<pid>-<ms since 1970, 0 when earlier>" inside `temp_root`.
std::filesystem::path download_folder_path(const std::filesystem::path& temp_root, std::uint32_t pid,
                                           std::chrono::system_clock::time_point now);

// Download, check, run and wait for the runtime. Sends progress through `progress`.
std::expected<void, std::string> install_webview2_runtime(const InstallSeams& seams, const ProgressSender& progress);

// The installer thread's body: sends exactly one Finished.
void webview2_install_thread(const InstallSeams& seams, const InstallerChannel::Sender& sender);

// The preparation window as the waiting loop sees it.
class PreparationView {
 public:
  virtual ~PreparationView() = default;
  virtual void set_percent(std::uint32_t percent) = 0;
  virtual bool closed() const = 0;
  virtual void pump_events() = 0;
  virtual void raise() = 0;
};

struct EnsureSeams {
  RuntimeDetector* detector = nullptr;
  std::function<std::unique_ptr<PreparationView>()> create_window;  // total 100 units, one step
  std::function<void(InstallerChannel::Sender)> start_installer;    // starts the thread, not joined
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The runtime's version, installing it first when it is missing.
std::expected<std::string, std::string> ensure_webview2_runtime(const EnsureSeams& seams);

// --- the real facilities of this platform ----------------------------------------------

// The web view is linked into the program, so it is always there; answers its version.
class LinkedRuntimeDetector : public RuntimeDetector {
 public:
  explicit LinkedRuntimeDetector(std::string version) : version_(std::move(version)) {}
  std::expected<std::string, std::string> detect() override;

 private:
  std::string version_;
};

// libcurl over TLS: redirects, status, User-Agent, 64 KiB reads.
class CurlDownloader : public BootstrapperDownloader {
 public:
  explicit CurlDownloader(std::optional<std::filesystem::path> ca_bundle = std::nullopt)
      : ca_bundle_(std::move(ca_bundle)) {}
  std::expected<void, std::string> fetch(const std::string& url, std::string_view user_agent,
                                         DownloadSink& sink) override;

 private:
  std::optional<std::filesystem::path> ca_bundle_;
};

// `osslsigncode verify` against a CA bundle.
class OsslsigncodeVerifier : public SignatureVerifier {
 public:
  explicit OsslsigncodeVerifier(std::filesystem::path ca_bundle) : ca_bundle_(std::move(ca_bundle)) {}
  std::expected<void, SignatureFailure> verify(const std::filesystem::path& file) override;

 private:
  std::filesystem::path ca_bundle_;
};

class ProcessInstallerRunner : public InstallerRunner {
 public:
  std::expected<int, std::string> run(const std::filesystem::path& program,
                                      const std::vector<std::string>& args) override;
};

}  // namespace zeft::runner
