/*
 * Downloads an update installer over HTTPS with libcurl, has it verified, then writes and starts a
 * shell script to install it and asks the application to exit. download_and_install_update runs
 * these steps in order and stops with an error text at the first failure. download_installer
 * follows redirects itself, with a new curl handle and Transfer for each hop, so that each target
 * host passes the allowed list. Within a hop, on_header decides between redirect, error and file,
 * on_body stores and counts the bytes, and the loop then acts on what they left in the Transfer.
 */
#include "studio/network/update_download.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include <unistd.h>

#include <curl/curl.h>

#include <platform/paths.hpp>
#include <platform/process.hpp>

#include "studio/export/text.hpp"
#include "studio/network/handover_script.hpp"
#include "studio/network/update_checks.hpp"

namespace studio::network {
namespace fs = std::filesystem;

namespace {

// Counts redirects, not requests: hops 0 to 10 may run, so at most 11 requests are sent.
constexpr int kMaxRedirects = 10;

std::string errno_text(int err) { return std::generic_category().message(err); }

// State of one request (one redirect hop) shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const NetworkSettings* settings = nullptr;
  const ProgressFn* progress = nullptr;
  fs::path path;
  // Opened by on_header once a 2xx response is accepted, and closed by hand in download_installer
  // because Transfer has no destructor. A non-null value also tells that the body stage was
  // reached.
  std::FILE* file = nullptr;
  bool headers_done = false;  // headers of a final (non-interim) response seen
  bool redirect = false;
  bool has_location = false;
  std::optional<std::string> failure;  // set by a callback that stopped the transfer
  // Set when the size limit is passed while writing; the loop removes the partial file after
  // closing it.
  bool delete_file = false;
  std::uint64_t written = 0;
  // Empty until the headers reveal the length. It is filled before the file is opened, so on_body
  // may use it whenever file is set.
  std::optional<ProgressPacer> pacer;
};

// libcurl calls this once for each header line, including the status line and the closing blank
// line, and the data is not null-terminated. Returning a count other than len aborts the transfer,
// so the reason is stored in failure first.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  const std::string_view line(data, len);
  // A status line starts a new header block, so flags left by an interim response must not leak
  // into the next one.
  if (line.starts_with("HTTP/")) {
    t.headers_done = false;
    t.redirect = false;
    t.has_location = false;
    return len;
  }
  if (line.size() > 9 && studio::text::ascii_lower(line.substr(0, 9)) == "location:") t.has_location = true;
  // The decision waits for the blank line, since only then is it known whether a Location header
  // was present.
  if (line != "\r\n" && line != "\n") return len;

  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  if (code < 200) return len;  // interim response; the real one follows
  t.headers_done = true;
  // A 3xx without Location is not a redirect here; a 304, for instance, falls through to the
  // status error below.
  if (code >= 300 && code < 400 && t.has_location) {
    t.redirect = true;  // its target is checked once this response is done
    return len;
  }
  if (code < 200 || code >= 300) {
    t.failure = "下载失败，状态码: " + status_with_reason(code);
    return 0;
  }
  // Stays at or below zero when the server announces no length. The pacer then gets 0 and is
  // silent, and only the byte count in on_body enforces the limit.
  curl_off_t announced = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced > 0 && static_cast<std::uint64_t>(announced) > t.settings->max_installer_bytes) {
    t.failure = kTooLargeMessage;
    return 0;
  }
  t.pacer.emplace(announced > 0 ? static_cast<std::uint64_t>(announced) : 0);
  // Opening the file this late means redirects and error responses never create or truncate it.
  t.file = std::fopen(t.path.c_str(), "wb");
  if (!t.file) {
    t.failure = "创建文件失败: " + errno_text(errno);
    return 0;
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * count;
  // The full length is returned although nothing is stored, because a smaller count would abort
  // the transfer.
  if (t.redirect || !t.headers_done || !t.file) return len;  // bodies of redirects are dropped
  if (std::fwrite(data, 1, len, t.file) != len) {
    t.failure = "写入文件失败: " + errno_text(errno);
    return 0;
  }
  t.written += len;
  // The limit is inclusive: exactly max_installer_bytes is accepted. The excess chunk has already
  // been written by now, hence delete_file.
  if (t.written > t.settings->max_installer_bytes) {
    t.failure = kTooLargeMessage;
    t.delete_file = true;
    return 0;
  }
  if (auto percent = t.pacer->advance(t.written); percent && *t.progress) {
    (*t.progress)(*percent, "正在下载... " + std::to_string(*percent) + "%");
  }
  return len;
}

struct CurlCleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::expected<void, std::string> download_installer(const std::string& url_in, const fs::path& file,
                                                    const NetworkSettings& settings, const ProgressFn& progress) {
  // A static local is initialised once even when several threads arrive together, which gives one
  // global libcurl setup per process.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;

  std::string url = url_in;
  for (int hop = 0;; ++hop) {
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("下载请求失败: ") + "cannot create the HTTP client");
    Transfer t;
    t.curl = curl.get();
    t.settings = &settings;
    t.progress = &progress;
    t.path = file;
    char error[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked here
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled download ends after a minute without progress.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (settings.update_ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, settings.update_ca_bundle->c_str());

    const CURLcode res = curl_easy_perform(c);
    std::error_code ec;
    // The buffer starts zeroed, so an empty text means libcurl left no details and the generic
    // message for the code is used.
    const auto detail = [&] { return std::string(error[0] ? error : curl_easy_strerror(res)); };

    // Checked before res, because a callback that stops the transfer also makes res an error, and
    // its own message is more exact.
    if (t.failure) {
      if (t.file) std::fclose(t.file);
      if (t.delete_file) fs::remove(file, ec);
      return std::unexpected(*t.failure);
    }
    if (res != CURLE_OK) {
      const bool in_body = t.file != nullptr;
      if (t.file) std::fclose(t.file);
      return std::unexpected((in_body ? "下载数据错误: " : "下载请求失败: ") + detail());
    }
    if (t.redirect) {
      char* location = nullptr;
      // libcurl gives the absolute target, with a relative Location already resolved. The string
      // belongs to the handle, so it is copied before the next hop destroys that handle.
      if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
        return std::unexpected(std::string(kForeignHostMessage));
      }
      const std::string target = location;
      const std::string lower = studio::text::ascii_lower(target);
      if (lower.rfind("https://", 0) != 0) return std::unexpected(std::string(kForeignHostMessage));
      if (auto refused = check_update_host(update_host_text(lower), settings.allowed_update_host)) {
        // A malformed target is reported with the same message as a foreign one.
        return std::unexpected(*refused == kBadAddressMessage ? std::string(kForeignHostMessage) : *refused);
      }
      if (hop + 1 > kMaxRedirects) return std::unexpected(std::string("下载请求失败: ") + "too many redirects");
      url = target;
      continue;
    }
    if (!t.file) {
      return std::unexpected(std::string("下载请求失败: ") + "no response");
    }
    // Buffered data may reach the disk only on closing, so a full disk can first show up here.
    if (std::fclose(t.file) != 0) return std::unexpected("写入文件失败: " + errno_text(errno));
    return {};
  }
}

std::expected<void, std::string> download_and_install_update(std::string_view url_in, std::string_view version_in,
                                                             const std::optional<std::string>& sha256,
                                                             const NetworkSettings& settings, UpdateHooks& hooks) {
  auto url = check_update_url(url_in, settings.allowed_update_host);
  if (!url) return std::unexpected(url.error());
  auto version = normalize_update_version(version_in);
  if (!version) return std::unexpected(version.error());

  fs::path dir = hooks.temp_dir;
  if (dir.empty()) {
    auto root = platform::private_temp_root();
    if (!root) return std::unexpected("创建文件失败: " + root.error());
    dir = *root;
  }
  // The version holds only digits and dots at this point, so it cannot add a path separator to
  // either name.
  const fs::path installer = dir / ("zidoruvuvir_update_" + *version + ".exe");
  const fs::path script = dir / ("zidoruvuvir_install_" + *version + ".sh");

  const auto progress = [&](int percent, const std::string& status) {
    if (hooks.progress) hooks.progress(percent, status);
  };
  progress(0, "正在连接...");
  if (auto downloaded = download_installer(*url, installer, settings, hooks.progress); !downloaded) {
    return std::unexpected(downloaded.error());
  }
  progress(100, "下载完成，准备安装...");
  std::error_code ec;
  if (!fs::exists(installer, ec)) return std::unexpected(std::string("安装包保存失败"));

  auto digest = normalize_sha256(sha256);
  // Tests only for a malformed checksum; a missing one is a valid empty optional and is passed on
  // to the verification.
  if (!digest) return std::unexpected(digest.error());

  // Declared outside the condition so that the default probes live as long as the pointer to them.
  std::optional<SystemInstallerProbes> system_probes;
  InstallerProbes* probes = hooks.probes;
  if (!probes) probes = &system_probes.emplace(settings.signature_ca_bundle);
  auto verdict = verify_update_package(installer, *digest, *version, *probes, settings.max_installer_bytes);
  if (!verdict) {
    fs::remove(installer, ec);
    return std::unexpected(verdict.error());
  }
  progress(100, *verdict);

  {
    // The inner scope closes the script before it is started.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(script.c_str(), "wb"), std::fclose);
    if (!out) return std::unexpected("创建安装脚本失败: " + errno_text(errno));
    fs::path launcher = hooks.launcher;
    // A bare program name is looked up on PATH; if it is not found, the name is kept as given.
    if (!launcher.has_parent_path()) {
      if (auto found = platform::find_on_path(launcher.string())) launcher = *found;
    }
    const std::string text =
        posix_install_script(installer, launcher, hooks.studio_pid ? hooks.studio_pid : ::getpid());
    // The flush is checked here because the result of the automatic fclose is ignored.
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fflush(out.get()) != 0) {
      return std::unexpected("创建安装脚本失败: " + errno_text(errno));
    }
  }

  std::expected<void, std::string> started;
  if (hooks.start_script) {
    started = hooks.start_script(script);
  } else {
    // The script is passed as an argument to /bin/sh, so it needs no execute permission.
    auto pid = platform::spawn_detached({"/bin/sh", script.string()});
    if (!pid) started = std::unexpected(pid.error());
  }
  if (!started) return std::unexpected("启动安装脚本失败: " + started.error());

  std::this_thread::sleep_for(hooks.exit_delay);
  if (hooks.exit_app) hooks.exit_app(0);
  return {};
}

}  // namespace studio::network
