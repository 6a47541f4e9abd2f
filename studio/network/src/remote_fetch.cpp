/*
 * Runs one curl process per fetch and turns its temporary file and standard output into a JSON
 * record. remote_fetch_worker checks the address, picks a fresh file name, builds the arguments
 * from the member's table row and watches the file size while curl runs. Afterwards
 * parse_write_out reads the reported facts, and the body is read back and encoded to suit the
 * kind. The paths that follow the start of curl remove the temporary file before they return, and
 * each failure yields one message, mostly worded by the member's row.
 */
#include "studio/network/remote_fetch.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <platform/paths.hpp>
#include <platform/process.hpp>

#include "studio/export/text.hpp"
#include "studio/network/base64_encode.hpp"

namespace studio::network {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLongAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/138 Safari/537.36 QV-Rizudeduv/0.1";
constexpr const char* kShortAgent = "Mozilla/5.0 QV-Rizudeduv/0.1";

// Rows must stay in the order of the FetchKind enumerators, because fetch_member uses the
// enumerator's value as the index.
constexpr FetchMember kMembers[] = {
    {FetchKind::text, 30, 5'242'880, kLongAgent, "qv-bookshelf-remote-", "仅支持 HTTP 或 HTTPS 链接。",
     "无法启动桌面网络请求：", "无法读取在线页面", "读取在线页面失败", "在线页面内容过大，无法读取。"},
    {FetchKind::form, 30, 5'242'880, kLongAgent, "qv-bookshelf-remote-form-", "仅支持 HTTP 或 HTTPS 链接。",
     "无法启动桌面网络请求：", "无法读取在线书架数据", "读取在线书架数据失败", "在线书架数据过大，无法读取。"},
    {FetchKind::binary, 60, 104'857'600, kShortAgent, "qv-bookshelf-remote-binary-", "仅支持 HTTP 或 HTTPS 链接。",
     "无法启动桌面网络请求：", "无法读取在线文件", "读取在线文件失败", "在线文件过大，无法读取。"},
    {FetchKind::cover, 30, 5'242'880, kLongAgent, "qv-bookshelf-vyleaf-cover-", "仅支持 HTTP 或 HTTPS 封面链接。",
     "无法启动 VYLEAF 封面请求：", "无法读取 VYLEAF 封面", "读取 VYLEAF 封面失败", "VYLEAF 封面文件过大，无法读取。"},
};

// Reads "+?digits" that fits 16 bits; anything else is 0.
std::uint16_t parse_status(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  std::uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after each digit keeps value small enough for 32 bits: it is at most 65535 before
    // the next step, which gives 655359 at worst. "70000" ends here as 0.
    if (value > 65535) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

// Temporary file names carry the wall-clock nanoseconds; within one process
// the number only moves forward so that concurrent fetches never share a file.
std::atomic<std::int64_t> g_last_ns{0};

std::int64_t unique_nanos(std::int64_t now) {
  std::int64_t last = g_last_ns.load();
  std::int64_t ns = now;
  do {
    // When the clock has not moved past the last number, the next free one is taken: now 100 with
    // last 100 gives 101. A failed exchange reloads last, so the choice is made again against the
    // other thread's number.
    ns = now > last ? now : last + 1;
  } while (!g_last_ns.compare_exchange_weak(last, ns));
  return ns;
}

}  // namespace

const FetchMember& fetch_member(FetchKind kind) { return kMembers[static_cast<int>(kind)]; }

std::vector<std::string> fetch_headers(const FetchMember& member, const NetworkSettings& settings) {
  switch (member.kind) {
    case FetchKind::text:
      return {"Accept: text/html,application/xhtml+xml,application/json;q=0.9,text/plain;q=0.8,*/*;q=0.5"};
    case FetchKind::form:
      return {"Accept: application/json,text/plain;q=0.9,*/*;q=0.5",
              "Content-Type: application/x-www-form-urlencoded; charset=UTF-8"};
    case FetchKind::binary:
      return {};
    case FetchKind::cover:
      return {"Referer: " + settings.vyleaf_site_root,
              "Accept: image/avif,image/webp,image/apng,image/svg+xml,image/*,*/*;q=0.8"};
  }
  // Each enumerator returns inside the switch; this covers a value outside the enumeration.
  return {};
}

std::vector<std::string> build_curl_arguments(const FetchMember& member, const NetworkSettings& settings,
                                              std::string_view url, const std::string* form_body,
                                              const fs::path& temp_file) {
  std::vector<std::string> args{
      "--location", "--max-redirs", "8", "--connect-timeout", "12", "--max-time", std::to_string(member.max_time_s),
      "--max-filesize", std::to_string(member.limit), "--silent", "--show-error",
      // Without these a URL with brackets or braces fans out into
      // several requests, and redirects could leave http(s).
      "--globoff", "--proto", "=http,https", "--proto-redir", "=http,https", "--user-agent", member.user_agent};
  // The loop keeps the returned vector alive until it ends, so its strings can be moved out.
  for (auto& header : fetch_headers(member, settings)) {
    args.emplace_back("--header");
    args.push_back(std::move(header));
  }
  if (member.kind == FetchKind::form && form_body) {
    // Unlike --data, --data-raw takes a leading '@' literally instead of reading a file of that
    // name. It also makes curl send a POST.
    args.emplace_back("--data-raw");
    args.push_back(*form_body);
  }
  args.emplace_back("--output");
  args.push_back(temp_file.string());
  args.emplace_back("--write-out");
  // parse_write_out relies on this order of status, final address and content type, one per line.
  args.emplace_back("%{http_code}\n%{url_effective}\n%{content_type}");
  // Ends the options, so what follows is taken as the address.
  args.emplace_back("--");
  args.emplace_back(url);
  return args;
}

WriteOut parse_write_out(std::string_view stdout_bytes, std::string_view request_url) {
  // The lines below are views into this string, so it has to live until the results are copied
  // out.
  const std::string text = studio::text::decode_utf8_lossy(stdout_bytes);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  WriteOut out;
  if (!lines.empty()) out.status = parse_status(studio::text::trim_unicode_whitespace(lines[0]));
  // Empty output leaves the status at 0 and reports the requested address as the final one.
  out.final_url = std::string(studio::text::trim_unicode_whitespace(lines.size() > 1 ? lines[1] : request_url));
  if (lines.size() > 2) out.content_type = std::string(studio::text::trim_unicode_whitespace(lines[2]));
  return out;
}

std::expected<nlohmann::ordered_json, std::string> remote_fetch_worker(const FetchMember& member,
                                                                       const NetworkSettings& settings,
                                                                       std::string_view url_in,
                                                                       const std::string* form_body) {
  const std::string_view url = studio::text::trim_unicode_whitespace(url_in);
  // The lower-case copy serves the scheme test alone; curl gets the address in its own case, since
  // paths may depend on it.
  const std::string lower = studio::text::ascii_lower(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
    return std::unexpected(std::string(member.bad_address));
  }

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  if (now.count() < 0) return std::unexpected(std::string("无法创建临时文件：") + "clock reads before 1970");
  auto root = platform::private_temp_root();
  if (!root) return std::unexpected("无法创建临时文件：" + root.error());
  // The system clock's tick differs between platforms, hence the conversion to nanoseconds before
  // the number goes into the name.
  const std::int64_t ns = unique_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  const fs::path temp_file = *root / (std::string(member.temp_prefix) + std::to_string(ns) + ".tmp");

  const auto curl = platform::find_on_path("curl");
  if (!curl) return std::unexpected(std::string(member.start_failed) + "program not found");
  std::vector<std::string> argv{curl->string()};
  for (auto& a : build_curl_arguments(member, settings, url, form_body, temp_file)) argv.push_back(std::move(a));

  // This curl honours --max-filesize only for an announced length: a reply
  // without one (chunked) is stopped as soon as the file passes the limit.
  platform::ProcessOptions options;
  bool over_limit = false;
  // The lambda writes to over_limit by reference, and the flag is read again after the run to tell
  // this stop from others. A file that does not exist yet counts as within the limit.
  options.keep_running = [&] {
    struct stat st{};
    over_limit = ::stat(temp_file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > member.limit;
    return !over_limit;
  };
  auto run = platform::run_process(argv, options);
  std::error_code ec;
  if (!run) {
    fs::remove(temp_file, ec);
    return std::unexpected(std::string(member.start_failed) + run.error());
  }
  // Must come before the exit code test, or a stopped transfer could be reported as a general tool
  // failure instead of as too large.
  if (run->stopped && over_limit) {
    fs::remove(temp_file, ec);
    return std::unexpected(std::string(member.too_large));
  }
  // Without --fail, curl exits with 0 for HTTP errors too, so a 404 page is returned as a normal
  // result with status 404. This branch is for failures such as timeouts or too many redirects.
  if (run->exit_code != 0 || run->signaled) {
    fs::remove(temp_file, ec);
    const std::string err = studio::text::decode_utf8_lossy(run->err);
    const std::string_view detail = studio::text::trim_unicode_whitespace(err);
    if (detail.empty()) return std::unexpected(std::string(member.tool_failed) + "。");
    return std::unexpected(std::string(member.tool_failed) + "：" + std::string(detail));
  }
  const WriteOut facts = parse_write_out(run->out, url);

  std::string body;
  std::string read_error;
  if (std::FILE* file = std::fopen(temp_file.c_str(), "rb")) {
    // Never more than one byte past the limit is read: that is enough to refuse.
    char buffer[1 << 16];
    std::size_t n = 0;
    // The extra byte separates a body of exactly the limit, which is accepted, from a longer one.
    // With a limit of 10, at most 11 bytes are read and 11 are refused below.
    while (body.size() <= member.limit &&
           (n = std::fread(buffer, 1, std::min<std::uint64_t>(sizeof buffer, member.limit + 1 - body.size()), file)) >
               0) {
      body.append(buffer, n);
    }
    if (std::ferror(file)) read_error = std::generic_category().message(EIO);
    std::fclose(file);
  } else {
    read_error = std::generic_category().message(errno);
  }
  // Removed before the two checks below, so both refusals and the success path leave no file
  // behind. The error code overload keeps a failed removal from throwing.
  fs::remove(temp_file, ec);
  if (!read_error.empty()) return std::unexpected(std::string(member.read_failed) + "：" + read_error);
  if (body.size() > member.limit) return std::unexpected(std::string(member.too_large));

  nlohmann::ordered_json result{
      {"status", facts.status}, {"finalUrl", facts.final_url}, {"contentType", facts.content_type}};
  // JSON strings hold text, so raw bytes travel as base64 under their own key, while the text and
  // form kinds are decoded into "body".
  if (member.binary()) {
    result["dataBase64"] = encode_base64(body);
  } else {
    result["body"] = studio::text::decode_utf8_lossy(body);
  }
  return result;
}

}  // namespace studio::network
