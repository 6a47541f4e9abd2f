/*
 * Finds the web-view runtime or installs it while a window stays responsive.
 * ensure_webview2_runtime detects first; if that fails it opens the window, hands a channel sender
 * to the installer thread and loops over window events and messages. The thread's body downloads,
 * checks and runs the bootstrapper, reporting progress through the sender and ending with one
 * final message. The channel is the state the two sides share: a mutex guards it, and it closes
 * when the last sender is destroyed.
 */
#include "runtime_provisioning.hpp"

#include <array>
#include <cstdio>
#include <system_error>
#include <thread>

namespace zeft::runner {
namespace fs = std::filesystem;

// --- channel ---------------------------------------------------------------------------

InstallerChannel::Sender::Sender(std::shared_ptr<InstallerChannel> channel) : channel_(std::move(channel)) {
  // The count changes under the mutex because receive_for reads it in its wait condition.
  std::lock_guard lock(channel_->mutex_);
  ++channel_->senders_;
}

// Delegating makes each copy count itself. No move constructor exists, so a move also copies and
// the count still matches the destructor calls.
InstallerChannel::Sender::Sender(const Sender& other) : Sender(other.channel_) {}

// Waking the receiver here lets it notice the closed channel at once instead of sitting out its
// timeout.
InstallerChannel::Sender::~Sender() {
  {
    std::lock_guard lock(channel_->mutex_);
    --channel_->senders_;
  }
  channel_->ready_.notify_all();
}

void InstallerChannel::Sender::send(InstallerMessage message) const {
  {
    std::lock_guard lock(channel_->mutex_);
    channel_->queue_.push_back(std::move(message));
  }
  channel_->ready_.notify_all();
}

// The queue is looked at before the sender count, so messages left by a thread that has ended
// still arrive. After a Finished and the thread's exit, one call answers Message and the next
// Closed.
InstallerChannel::Wait InstallerChannel::receive_for(std::chrono::milliseconds timeout, InstallerMessage& out) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || senders_ == 0; });
  if (!queue_.empty()) {
    out = std::move(queue_.front());
    queue_.pop_front();
    return Wait::Message;
  }
  return senders_ == 0 ? Wait::Closed : Wait::Timeout;
}

// --- small rules -------------------------------------------------------------------------

std::optional<std::uint64_t> parse_declared_length(std::string_view header) {
  for (char c : header) {
    if (c < 0x21 || c > 0x7E) return std::nullopt;  // visible ASCII only
  }
  if (!header.empty() && header.front() == '+') header.remove_prefix(1);
  if (header.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : header) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: at 1844674407370955161 a further digit 5 still fits,
    // giving the largest 64-bit value, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Only builds the name; install_webview2_runtime creates the folder and removes it again.
fs::path download_folder_path(const fs::path& temp_root, std::uint32_t pid, std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return temp_root / ("zeft-webview2-" + std::to_string(pid) + "-" + std::to_string(ms < 0 ? 0 : ms));
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string size_text(std::uint64_t received) {
  return "WebView2 安装器下载大小异常：" + std::to_string(received) + " bytes";
}

// Writes the body into the bootstrapper file with the size rules and progress.
class BootstrapperSink : public DownloadSink {
 public:
  BootstrapperSink(fs::path file, const ProgressSender& progress) : file_path_(std::move(file)), progress_(progress) {}

  // A length that does not parse is treated as not declared, leaving the received byte count to
  // decide. A declared 100000 is refused here, before the file is opened.
  std::expected<void, std::string> begin(std::optional<std::string_view> content_length) override {
    begun_ = true;
    if (content_length) declared_ = parse_declared_length(*content_length);
    if (declared_ && (*declared_ < kBootstrapperMinBytes || *declared_ > kBootstrapperMaxBytes)) {
      return fail("WebView2 安装器大小异常：" + std::to_string(*declared_) + " bytes");
    }
    file_.reset(std::fopen(file_path_.c_str(), "wb"));
    if (!file_) return fail(errno_text(errno));
    progress_(0);
    return {};
  }

  std::expected<void, std::string> data(std::span<const char> bytes) override {
    while (!bytes.empty()) {
      if (received_ > kBootstrapperMaxBytes) {
        return fail(size_text(received_));
      }
      // Allows one byte beyond the maximum, so that an oversized body can be noticed without
      // writing more of it. With 16777117 bytes received, at most 100 more are taken.
      const std::size_t take = static_cast<std::size_t>(
          std::min<std::uint64_t>({kBootstrapperMaxBytes + 1 - received_, kDownloadReadBytes, bytes.size()}));
      // A short write may leave errno at 0, which would give a misleading text, so EIO stands in.
      if (std::fwrite(bytes.data(), 1, take, file_.get()) != take) return fail(errno_text(errno ? errno : EIO));
      received_ += take;
      bytes = bytes.subspan(take);
      // The download fills the range 0 to 70: 100000 of 200000 bytes gives 35. The cap covers a
      // body longer than declared. The divisor cannot be zero, because begin refuses small
      // lengths.
      progress_(declared_ ? static_cast<std::uint32_t>(std::min<std::uint64_t>(received_ * 70 / *declared_, 70)) : 1);
    }
    // The next read would fail at once; fail now rather than wait for more body.
    if (received_ > kBootstrapperMaxBytes) {
      return fail(size_text(received_));
    }
    return {};
  }

  // Flushing brings out write errors that buffering had delayed, and closing completes the file
  // before it is read, verified and run.
  std::expected<void, std::string> finish() {
    if (!begun_) {
      // Without a begin there is no open file to flush, so a downloader that never called it is
      // made up for here.
      if (auto started = begin(std::nullopt); !started) return started;
    }
    if (std::fflush(file_.get()) != 0) return std::unexpected(errno_text(errno));
    file_.reset();
    return {};
  }

  bool begun() const { return begun_; }
  const std::optional<std::string>& error() const { return error_; }
  std::uint64_t received() const { return received_; }

 private:
  // Keeps a copy of the text because the downloader may answer with its own wording, as
  // CurlDownloader does with "aborted".
  std::unexpected<std::string> fail(std::string text) {
    error_ = text;
    return std::unexpected(std::move(text));
  }

  fs::path file_path_;
  // Held by reference, so the caller's function must outlive the sink.
  const ProgressSender& progress_;
  File file_;
  bool begun_ = false;
  std::optional<std::uint64_t> declared_;
  std::uint64_t received_ = 0;
  std::optional<std::string> error_;
};

// The checks run from cheap to costly: size, file format, signature. Each failure returns before
// the file is executed.
std::expected<void, std::string> download_check_and_run(const InstallSeams& seams, const fs::path& file,
                                                        const ProgressSender& progress) {
  BootstrapperSink sink(file, progress);
  auto fetched = seams.downloader->fetch(seams.bootstrapper_url, kBootstrapperUserAgent, sink);
  if (sink.error()) return std::unexpected(*sink.error());
  if (!fetched) {
    // Before the body starts it is the request that failed; later a read.
    if (!sink.begun()) return std::unexpected("下载 WebView2 安装器失败：" + fetched.error());
    return std::unexpected(fetched.error());
  }
  if (auto done = sink.finish(); !done) return done;
  // Catches a short body whose length was missing, unreadable or wrong; the upper limit was
  // already kept while receiving.
  if (sink.received() < kBootstrapperMinBytes) {
    return std::unexpected(size_text(sink.received()));
  }

  {
    // The surrounding block closes this handle before the file is verified and run.
    File in(std::fopen(file.c_str(), "rb"));
    if (!in) return std::unexpected(errno_text(errno));
    std::array<char, 2> magic{};
    if (std::fread(magic.data(), 1, 2, in.get()) != 2 || magic[0] != 'M' || magic[1] != 'Z') {
      return std::unexpected(std::string("下载内容不是有效的 Windows 可执行文件"));
    }
  }
  progress(70);

  if (auto verified = seams.verifier->verify(file); !verified) {
    // Room for eight hex digits and the terminator, for example "800B0100" for NotSigned.
    char code[9];
    std::snprintf(code, sizeof code, "%08X", static_cast<unsigned>(verified.error()));
    return std::unexpected("WebView2 安装器 Authenticode 校验失败：0x" + std::string(code));
  }

  auto exit_code = seams.runner->run(file, {"/silent", "/install"});
  if (!exit_code) return std::unexpected("启动 WebView2 安装器失败：" + exit_code.error());
  // Exit codes 0 and 3010 go straight on to the wait below. Another code is forgiven if the
  // runtime can be found anyway.
  if (*exit_code != 0 && *exit_code != 3010 && !seams.detector->detect()) {
    return std::unexpected("WebView2 安装器退出码：" + std::to_string(*exit_code));
  }

  // Detection comes before the pause, so a runtime already present costs no wait; 60 pauses of 500
  // ms give up after about 30 seconds.
  for (int i = 0; i < kRedetectAttempts; ++i) {
    if (seams.detector->detect()) return {};
    // Integer steps from 68 on the first pass to 99 on the last; 100 is left to
    // ensure_webview2_runtime.
    progress(static_cast<std::uint32_t>(68 + 31 * (i + 1) / kRedetectAttempts));
    seams.sleep(kRedetectPause);
  }
  return std::unexpected(std::string("安装完成后仍未检测到 WebView2 Runtime"));
}

}  // namespace

std::expected<void, std::string> install_webview2_runtime(const InstallSeams& seams, const ProgressSender& progress) {
  std::error_code ec;
  fs::create_directories(seams.download_folder, ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path file = seams.download_folder / kBootstrapperFileName;
  // The work sits in its own function so that each of its early returns still passes through the
  // removal below.
  auto result = download_check_and_run(seams, file, progress);
  // The folder lives only for this attempt; clean-up errors change nothing.
  fs::remove(file, ec);
  fs::remove(seams.download_folder, ec);
  return result;
}

// Detects once more after a successful install to obtain the version text; an error from that
// detection becomes the final answer.
void webview2_install_thread(const InstallSeams& seams, const InstallerChannel::Sender& sender) {
  auto installed = install_webview2_runtime(seams, [&](std::uint32_t p) { sender.send(InstallerProgress{p}); });
  InstallerFinished finished;
  if (!installed)
    finished.version = std::unexpected(installed.error());
  else
    finished.version = seams.detector->detect();
  sender.send(std::move(finished));
}

std::expected<std::string, std::string> ensure_webview2_runtime(const EnsureSeams& seams) {
  if (auto version = seams.detector->detect()) return *version;

  auto window = seams.create_window();
  window->set_percent(0);
  window->set_percent(1);
  auto channel = std::make_shared<InstallerChannel>();
  {
    // Only the thread keeps a sender, so its end closes the channel.
    const InstallerChannel::Sender sender(channel);
    seams.start_installer(sender);
  }

  const std::string cancelled = "已取消 WebView2 Runtime 安装";
  // Preset so that leaving the loop because the window was closed reports a cancellation.
  std::expected<std::string, std::string> result = std::unexpected(cancelled);
  // Starting at the current time raises the window on the first pass, then again every 250 ms.
  auto deadline = seams.now();
  while (true) {
    if (window->closed()) break;
    window->pump_events();
    // Pumping events may be what closes the window, so it is asked again before any further call
    // on it.
    if (window->closed()) break;
    if (seams.now() >= deadline) {
      window->raise();
      deadline = seams.now() + kRaiseInterval;
    }
    InstallerMessage message;
    // The short wait returns control to the event pump about every 16 ms. After a cancellation the
    // thread can still send, since its sender shares ownership of the channel.
    const auto wait = channel->receive_for(kMessageWait, message);
    if (wait == InstallerChannel::Wait::Timeout) continue;
    if (wait == InstallerChannel::Wait::Closed) {
      result = std::unexpected(std::string("WebView2 安装后台任务意外结束"));
      break;
    }
    if (const auto* p = std::get_if<InstallerProgress>(&message)) {
      window->set_percent(p->percent);
      continue;
    }
    auto& finished = std::get<InstallerFinished>(message);
    if (finished.version) window->set_percent(100);
    result = std::move(finished.version);
    break;
  }
  window.reset();
  return result;
}

}  // namespace zeft::runner
