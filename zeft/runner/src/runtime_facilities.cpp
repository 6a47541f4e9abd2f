// The real seams of runtime provisioning on this platform.
#include <curl/curl.h>

#include <platform/authenticode.hpp>
#include <platform/process.hpp>

#include "runtime_provisioning.hpp"

namespace zeft::runner {
namespace fs = std::filesystem;

// The version is fixed at construction, so repeated calls give the same answer; empty text counts
// as not detected.
std::expected<std::string, std::string> LinkedRuntimeDetector::detect() {
  if (version_.empty()) return std::unexpected(std::string("运行时检测未返回版本号"));
  return version_;
}

namespace {

// State of one fetch, shared by the two libcurl callbacks through their user pointer. The header
// fields describe only the latest response, while the two flags at the end hold for the whole
// transfer.
struct Transfer {
  CURL* curl = nullptr;
  DownloadSink* sink = nullptr;
  bool redirect = false;                      // the latest response names a Location
  std::optional<std::string> content_length;  // of the latest response's headers
  bool begun = false;
  // Lets fetch tell a stop asked for by the sink from a network failure, since both come back as a
  // failed curl_easy_perform.
  bool sink_failed = false;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Only `s` is lowered, so `prefix` must already be lower case: "Content-Length: 5" matches
// "content-length:".
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

bool begin_once(Transfer& transfer);

// libcurl calls this for each header line, including the blank one that ends a response. Returning
// anything but the full byte count aborts the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each response of a redirect chain starts with its status line.
  if (line.starts_with("HTTP/")) {
    // A redirect's own length must not be judged as the installer's: a 302 with length 0 may come
    // before a 200 with the real size.
    transfer->content_length.reset();
    transfer->redirect = false;
  } else if (starts_with_nocase(line, "content-length:")) {
    // 15 is the length of "content-length:", so "Content-Length: 200000\r\n" leaves "200000".
    transfer->content_length = std::string(trim(line.substr(15)));
  } else if (starts_with_nocase(line, "location:")) {
    transfer->redirect = true;
  } else if (trim(line).empty()) {
    // The final response's headers are complete: judge its length before its body.
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    // A 3xx without a Location is not followed, so it counts as the final response. Statuses of
    // 400 and above are left to CURLOPT_FAILONERROR.
    const bool followed = status >= 300 && status < 400 && transfer->redirect;
    if (!followed && status >= 200 && status < 400 && !begin_once(*transfer)) return 0;
  }
  return size * count;
}

// Reached from the end of the headers, from the first body bytes and after a successful transfer.
// The flag is set before the sink is asked, so its begin runs at most once even when it fails.
bool begin_once(Transfer& transfer) {
  if (transfer.begun) return true;
  transfer.begun = true;
  const auto header =
      transfer.content_length ? std::optional<std::string_view>(*transfer.content_length) : std::nullopt;
  if (!transfer.sink->begin(header)) {
    transfer.sink_failed = true;
    return false;
  }
  return true;
}

// Answering 0 for a non-empty piece makes libcurl stop with a write error, which is how a sink
// failure ends the transfer early.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!begin_once(*transfer)) return 0;
  if (!transfer->sink->data(std::span<const char>(data, size * count))) {
    transfer->sink_failed = true;
    return 0;
  }
  return size * count;
}

}  // namespace

// Runs one blocking GET; the sink is fed from inside curl_easy_perform, on the calling thread.
std::expected<void, std::string> CurlDownloader::fetch(const std::string& url, std::string_view user_agent,
                                                       DownloadSink& sink) {
  // The static runs the global set-up once per process and remembers the outcome, so a failure
  // here is repeated on later calls.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::unexpected(std::string("libcurl could not be initialised"));
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("libcurl could not be initialised"));
  Transfer transfer;
  transfer.sink = &sink;
  transfer.curl = curl.get();
  // A string_view need not end in a null character, which the C interface requires.
  const std::string agent(user_agent);
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // A link to the bootstrapper must not be turned into another protocol by a redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // This is a preferred size and no promise, so on_body takes pieces of whatever length arrives.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadReadBytes));
  // Keeps libcurl from using signals, which matters when the fetch runs outside the main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  if (ca_bundle_) curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle_->c_str());
  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    // An empty body still has its headers judged.
    if (!begin_once(transfer)) return std::unexpected(std::string("aborted"));
    return {};
  }
  // The real reason stays in the sink; download_check_and_run reads it there before looking at
  // this text.
  if (transfer.sink_failed) return std::unexpected(std::string("aborted"));
  // libcurl does not fill the buffer for every failure, so the generic text of the code is the
  // fallback.
  return std::unexpected(std::string(error_text[0] ? error_text : curl_easy_strerror(code)));
}

// Success needs the status Valid. UnknownError leaves the switch for the final return, which also
// catches a status that no case names.
std::expected<void, SignatureFailure> OsslsigncodeVerifier::verify(const fs::path& file) {
  switch (platform::check_authenticode(file, ca_bundle_).status) {
    case platform::AuthenticodeStatus::Valid:
      return {};
    case platform::AuthenticodeStatus::NotSigned:
      return std::unexpected(SignatureFailure::NotSigned);
    case platform::AuthenticodeStatus::HashMismatch:
      return std::unexpected(SignatureFailure::HashMismatch);
    case platform::AuthenticodeStatus::NotTrusted:
      return std::unexpected(SignatureFailure::NotTrusted);
    case platform::AuthenticodeStatus::UnknownError:
      break;
  }
  return std::unexpected(SignatureFailure::Unknown);
}

// The error side is kept for a program that could not be run. Death by a signal becomes -1, which
// download_check_and_run treats like any other failing exit code.
std::expected<int, std::string> ProcessInstallerRunner::run(const fs::path& program,
                                                            const std::vector<std::string>& args) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto ran = platform::run_process(argv);
  if (!ran) return std::unexpected(ran.error());
  return ran->signaled ? -1 : ran->exit_code;
}

}  // namespace zeft::runner
