/*
 * Implements the studio's desktop commands: autostart registration, handing links to the desktop,
 * the notification window, script evaluation in a webview and the hand-over of files from a second
 * start. register_system_commands binds one handler per command name; the handlers reach the
 * outside world only through SystemEnvironment callbacks, SystemShell and PendingOpenFiles. Text
 * from the caller passes check_external_url or notification_url before an address is opened.
 * Failures travel back as std::expected error strings, with a command-specific prefix where a
 * lower layer supplied the message.
 */
#include "studio/system/system_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/desktop.hpp"
#include "platform/paths.hpp"

namespace studio {
namespace fs = std::filesystem;
namespace {

// Only A to Z change, whatever the locale, so the bytes of UTF-8 text pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// When trim_unicode yields no value the text is used untrimmed, so callers still have to check
// what they get.
std::string trimmed_text(std::string_view s) {
  auto t = trim_unicode(s);
  return t ? std::string(*t) : std::string(s);
}

// Desktop-entry quoting of one Exec argument.
std::string exec_quote(const std::string& arg) {
  // Two passes in this order: the first escapes for the quoted argument, the second for the file
  // format, so it also doubles the backslashes the first one added. For example a$b becomes "a\$b"
  // and then "a\\$b", while 50% ends as "50%%".
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  // '%' introduces field codes; a literal one is doubled. Backslashes are
  // escaped once more by the string-value rules of the file format.
  std::string escaped;
  for (char c : out) {
    if (c == '%')
      escaped += "%%";
    else if (c == '\\')
      escaped += "\\\\";
    else
      escaped += c;
  }
  return escaped;
}

// Writes a temporary file beside the target and renames it over the target, so a reader sees the
// old text or the new one, not a half-written file. Sharing a directory matters because rename
// cannot cross file systems.
std::expected<void, std::string> write_file_atomically(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  const fs::path temp = path.string() + ".writing-" + std::to_string(::getpid());
  // O_TRUNC allows a leftover temporary of the same name to be reused, and O_NOFOLLOW makes the
  // open fail if that name is a symbolic link.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < text.size()) {
    // write may accept fewer bytes than offered, so the loop resumes at done; a call interrupted
    // by a signal is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied before close and unlink, since either may overwrite errno.
      const std::string error = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // The short-circuit keeps a failed close from being followed by the rename, so the old target
  // stays in place.
  if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::unexpected(error);
  }
  return {};
}

// The cast keeps bytes from 0x80 up out of the control range where char is signed, so non-ASCII
// host names pass.
bool forbidden_host_char(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || std::strchr("#%/:<>?@[\\]^|", c) != nullptr || c == 0x7F;
}

}  // namespace

// Each callback looks up its value when called, not when the environment is built; tests supply
// their own set instead.
SystemEnvironment default_system_environment() {
  return SystemEnvironment{
      [] { return platform::config_home() / "autostart" / (std::string(kAppIdentifier) + ".desktop"); },
      []() -> std::expected<fs::path, std::string> {
        auto p = platform::executable_path();
        if (p.empty()) return std::unexpected(std::string("/proc/self/exe cannot be read"));
        return p;
      },
      [](const std::string& url) { return platform::open_uri(url); },
  };
}

std::expected<void, std::string> check_external_url(std::string_view url, std::string& trimmed) {
  trimmed = trimmed_text(url);
  const std::string lower = ascii_lower(trimmed);
  if (!lower.starts_with("http://") && !lower.starts_with("https://"))
    return std::unexpected(std::string("仅支持 HTTP 或 HTTPS 链接。"));
  return {};
}

std::string desktop_entry_text(const fs::path& executable) {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(kProductName) +
         "\nExec=" + exec_quote(executable.string()) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<std::string, std::string> notification_url(std::string_view url) {
  const std::string text = trimmed_text(url);
  auto invalid = [](const char* detail) { return std::unexpected(std::string("广告通知地址无效：") + detail); };
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return invalid("relative URL without a base");
  }
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      return invalid("relative URL without a base");
  }
  const std::string scheme = ascii_lower(text.substr(0, colon));
  const bool special = scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ws" || scheme == "wss";
  if (special) {
    std::string_view rest = std::string_view(text).substr(colon + 1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // Everything up to the last @ is user information: "u:p@h" leaves "h", so its colon is not
    // mistaken for a port separator.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    // A bracketed IPv6 host contains colons of its own, so no split is made when a ] is present.
    if (auto c = authority.rfind(':'); c != std::string_view::npos && authority.find(']') == std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    if (host.empty()) return invalid("empty host");
    if (host.front() != '[') {
      for (char c : host) {
        if (forbidden_host_char(c)) return invalid("invalid domain character");
      }
    }
    if (!port.empty()) {
      // Length and digits are tested first, so stoul can neither throw nor overflow.
      if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos ||
          std::stoul(std::string(port)) > 65535) {
        return invalid("invalid port number");
      }
    }
  }
  if (scheme != "http" && scheme != "https") return std::unexpected(std::string("广告通知仅支持 HTTP 或 HTTPS 地址。"));
  return text;
}

// Raises the main window even when no book file was passed. Paths are made absolute in place
// first, so the asset permission, the pending list and the event all carry the same spelling.
void forward_second_instance_files(SystemShell& shell, PendingOpenFiles& pending, const std::vector<std::string>& args,
                                   const std::string& working_dir) {
  if (shell.has_webview("main")) (void)shell.raise_window("main");
  auto paths = book_file_arguments(args);
  if (paths.empty()) return;
  // A relative path means the sender's folder, not ours.
  const fs::path base(working_dir);
  for (auto& p : paths) {
    fs::path path(p);
    if (path.is_relative() && base.is_absolute()) p = (base / path).lexically_normal().string();
    shell.allow_asset_path(fs::path(p));
  }
  // Queued as well as emitted, so a page that missed the event can still fetch the paths with
  // take_pending_open_files.
  pending.append(paths);
  shell.emit("qv-open-file-paths", Json(paths));
}

// The handlers keep references to shell and pending, so both must outlive every call made through
// the registry; env is copied into each handler that needs it.
std::expected<void, std::string> register_system_commands(CommandRegistry& registry, SystemShell& shell,
                                                          PendingOpenFiles& pending, SystemEnvironment env) {
  std::string failure;
  // Only the first failure is kept, and the remaining commands are still bound before it is
  // returned.
  auto bind = [&](std::string_view name, Body body) {
    auto bound = registry.bind(name, std::move(body));
    if (!bound && failure.empty()) failure = bound.error();
  };
  bind("get_app_version", [](const Args&, CommandContext&) -> CommandResult { return Json(std::string(kAppVersion)); });

  bind("take_pending_open_files",
       [&pending](const Args&, CommandContext&) -> CommandResult { return Json(pending.take_all()); });

  bind("get_launch_at_startup", [env](const Args&, CommandContext&) -> CommandResult {
    std::error_code ec;
    // A missing file makes exists return false without setting ec, so "not registered" is an
    // answer and not an error.
    const bool registered = fs::exists(env.autostart_file(), ec);
    if (ec) return std::unexpected("无法读取开机启动设置：" + ec.message());
    return Json(registered);
  });

  bind("set_launch_at_startup", [env](const Args& args, CommandContext&) -> CommandResult {
    const fs::path file = env.autostart_file();
    if (args.boolean("enabled")) {
      auto exe = env.executable();
      if (!exe) return std::unexpected("无法定位应用程序：" + exe.error());
      auto written = write_file_atomically(file, desktop_entry_text(*exe));
      if (!written) return std::unexpected("无法设置开机启动：" + written.error());
      return Json(true);
    }
    std::error_code ec;
    fs::remove(file, ec);
    // Nothing to remove is no failure; a removal that fails is not hidden.
    if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected("无法取消开机启动：" + ec.message());
    return Json(false);
  });

  bind("open_external_url", [env](const Args& args, CommandContext&) -> CommandResult {
    std::string url;
    if (auto ok = check_external_url(args.text("url"), url); !ok) return std::unexpected(ok.error());
    if (auto opened = env.open_url(url); !opened) return std::unexpected("无法打开外部链接：" + opened.error());
    return Json(nullptr);
  });

  bind("open_ad_notification", [&shell](const Args& args, CommandContext&) -> CommandResult {
    // Checked before the window lookup, so a bad address is refused even when the window is
    // already open.
    auto url = notification_url(args.text("url"));
    if (!url) return std::unexpected(url.error());
    if (shell.has_webview("ad-notification")) {
      // The window keeps the page it shows.
      if (auto shown = shell.show_window("ad-notification"); !shown)
        return std::unexpected("无法显示广告通知窗口：" + shown.error());
      if (auto focused = shell.focus_window("ad-notification"); !focused) {
        return std::unexpected("无法聚焦广告通知窗口：" + focused.error());
      }
      return Json(nullptr);
    }
    if (auto opened = shell.open_notification_window(*url); !opened)
      return std::unexpected("无法打开广告通知窗口：" + opened.error());
    return Json(nullptr);
  });

  bind("eval_webview_script", [&shell](const Args& args, CommandContext&) -> CommandResult {
    // Only the label is trimmed; the script is passed on as received.
    const std::string label = trimmed_text(args.text("label"));
    if (!shell.has_webview(label)) return std::unexpected(std::string("阅读窗口尚未准备完成。"));
    if (auto ok = shell.eval_script(label, args.text("script")); !ok)
      return std::unexpected("无法同步阅读器媒体状态：" + ok.error());
    return Json(nullptr);
  });
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace studio
