/*
 * Finds the per-user folders and creates temporary files and directories that only the current
 * user can reach. The folder lookups prefer an absolute environment value, otherwise build on the
 * home directory, and read the environment afresh on each call. Temporary creation keeps a fixed
 * order: check the name parts, pick the root, open and verify it, then create entries relative to
 * that open descriptor under names from unique_token. Failures on that path come back as text in
 * std::expected, while the lookups answer a fallback or an empty path.
 */
#include "platform/paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {
namespace {

std::string errno_text(int err) { return std::system_category().message(err); }

// An environment variable that holds an absolute path, else nothing: the XDG
// rules say relative values are to be ignored.
std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to the empty string is rejected here too, because its first character is the
  // terminating NUL.
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

// Owns a descriptor and closes it on whichever return path leaves the scope. Copying is deleted
// because two owners would close the same number twice; a negative value means there is nothing to
// close.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Creates (or accepts) a directory that only we can use, and answers an open
// descriptor of it so that later creations cannot be redirected.
std::expected<int, std::string> open_private_dir(const fs::path& dir) {
  // An existing entry is no error at this point; the checks below decide whether it is acceptable.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected("cannot create " + dir.string() + ": " + errno_text(errno));
  // O_NOFOLLOW refuses a link as the last path component. The checks that follow use fstat on this
  // descriptor, so they describe the directory actually opened even if the path is replaced
  // meanwhile.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, since building the message may itself change errno.
    int err = errno;
    if (err == ELOOP || err == ENOTDIR) return std::unexpected(dir.string() + " is a symbolic link or not a directory");
    return std::unexpected("cannot open " + dir.string() + ": " + errno_text(err));
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected("cannot inspect " + dir.string() + ": " + errno_text(err));
  }
  if (!S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::unexpected(dir.string() + " is not a directory");
  }
  // In a shared folder such as /tmp another user may have created this name first, and the owner
  // could later change its contents or mode.
  if (st.st_uid != ::geteuid()) {
    ::close(fd);
    return std::unexpected(dir.string() + " is owned by another user");
  }
  // Any group or other bit is refused, not repaired: 0755 & 077 gives 055, while 0700 & 077 gives
  // 0.
  if ((st.st_mode & 077) != 0) {
    ::close(fd);
    return std::unexpected(dir.string() + " is accessible to other users");
  }
  // The caller now owns the descriptor and must close it.
  return fd;
}

// Prefers the runtime folder if it exists. The fallback may be shared between users, so the name
// carries the effective uid: uid 1000 without TMPDIR gives /tmp/qv-tmp-1000.
fs::path temp_root_location() {
  if (auto rt = absolute_env("XDG_RUNTIME_DIR")) {
    struct stat st{};
    if (::stat(rt->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *rt / "qv-tmp";
  }
  fs::path tmp = absolute_env("TMPDIR").value_or("/tmp");
  return tmp / ("qv-tmp-" + std::to_string(::geteuid()));
}

// A slash would place the entry in another directory, and a NUL would cut the name short once it
// is passed as a C string. An empty part passes.
std::expected<void, std::string> check_name_part(std::string_view part) {
  if (part.find('/') != std::string_view::npos || part.find('\0') != std::string_view::npos)
    return std::unexpected("temporary name part contains '/' or NUL: " + std::string(part));
  return {};
}

}  // namespace

std::string unique_token(std::size_t length) {
  static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned long long> counter{0};
  std::string out;
  out.reserve(length);
  unsigned char buf[64];
  while (out.size() < length) {
    // The call may deliver fewer bytes than asked for; just the n delivered ones are used, and the
    // outer loop fetches more until the length is reached.
    ssize_t n = ::getrandom(buf, sizeof buf, 0);
    if (n <= 0) {
      // No entropy source: the counter, time and pid still keep names apart in
      // this process, and O_EXCL catches any clash with others.
      unsigned long long v =
          counter.fetch_add(1) ^ (static_cast<unsigned long long>(::getpid()) << 32) ^
          static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
      // Spreads the eight bytes of v over the whole buffer. Adding the index keeps the repeats
      // apart: buf[0] and buf[8] use the same byte of v but differ by 8.
      for (std::size_t i = 0; i < sizeof buf; ++i)
        buf[i] = static_cast<unsigned char>(v >> ((i % 8) * 8)) + static_cast<unsigned char>(i);
      n = sizeof buf;
    }
    for (ssize_t i = 0; i < n && out.size() < length; ++i) {
      // 252 = 7 * 36: reject the tail so every character is equally likely.
      if (buf[i] < 252) out.push_back(alphabet[buf[i] % 36]);
    }
  }
  return out;
}

fs::path home_dir() {
  if (auto h = absolute_env("HOME")) return *h;
  // Without a usable HOME the password database is asked, and the root directory is the last
  // resort, so the result is absolute in each case.
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/')
    return fs::path(pw->pw_dir);
  return fs::path("/");
}

fs::path data_home() { return absolute_env("XDG_DATA_HOME").value_or(home_dir() / ".local" / "share"); }

fs::path config_home() { return absolute_env("XDG_CONFIG_HOME").value_or(home_dir() / ".config"); }

fs::path cache_home() { return absolute_env("XDG_CACHE_HOME").value_or(home_dir() / ".cache"); }

// The first line with a usable value wins. Lines with another key, no quotes or a relative value
// are skipped, and a missing file simply yields no lines, which leads to the fallback at the end.
fs::path download_dir() {
  // user-dirs.dirs holds shell assignments such as XDG_DOWNLOAD_DIR="$HOME/Downloads";
  // only "$HOME/..." and absolute values are valid there.
  std::ifstream in(config_home() / "user-dirs.dirs");
  std::string line;
  const fs::path home = home_dir();
  while (std::getline(in, line)) {
    std::string_view v(line);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
    if (!v.starts_with(key)) continue;
    v.remove_prefix(key.size());
    if (v.size() < 2 || v.front() != '"') continue;
    auto close = v.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string value;
    for (std::size_t i = 1; i < close; ++i) {
      // A backslash is dropped and the character after it is taken literally.
      if (v[i] == '\\' && i + 1 < close) ++i;
      value.push_back(v[i]);
    }
    if (value == "$HOME" || value == "$HOME/") return home;
    // Six is the length of "$HOME/", so "$HOME/Downloads" leaves "Downloads" to be joined to the
    // home path.
    if (value.starts_with("$HOME/")) return home / value.substr(6);
    if (value.starts_with("/")) return fs::path(value);
  }
  return home / "Downloads";
}

std::string_view executable_suffix() { return {}; }

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

// Only the path is handed out, so the verification holds for the moment of the call; the make_temp
// functions verify the root again themselves.
std::expected<fs::path, std::string> private_temp_root() {
  fs::path root = temp_root_location();
  auto fd = open_private_dir(root);
  if (!fd) return std::unexpected(fd.error());
  ::close(*fd);
  return root;
}

std::expected<fs::path, std::string> make_temp_dir(std::string_view prefix) {
  if (auto ok = check_name_part(prefix); !ok) return std::unexpected(ok.error());
  fs::path root = temp_root_location();
  auto fd = open_private_dir(root);
  if (!fd) return std::unexpected(fd.error());
  Fd dir(*fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + unique_token(12);
    // Created relative to the verified descriptor, so replacing the root's path in the meantime
    // cannot redirect it.
    if (::mkdirat(dir.get(), name.c_str(), 0700) == 0) return root / name;
    // Just a name clash is worth another token; other errors would most likely repeat, so they end
    // the loop at once.
    if (errno != EEXIST)
      return std::unexpected("cannot create a directory in " + root.string() + ": " + errno_text(errno));
  }
  return std::unexpected("cannot find a free directory name in " + root.string());
}

// On success the caller owns the open descriptor in the result and has to close it; the file
// itself also stays until someone removes it.
std::expected<TempFile, std::string> make_temp_file(std::string_view prefix, std::string_view suffix) {
  if (auto ok = check_name_part(prefix); !ok) return std::unexpected(ok.error());
  if (auto ok = check_name_part(suffix); !ok) return std::unexpected(ok.error());
  fs::path root = temp_root_location();
  auto fd = open_private_dir(root);
  if (!fd) return std::unexpected(fd.error());
  Fd dir(*fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + unique_token(12) + std::string(suffix);
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST, so the descriptor
    // belongs to a file created by this very call.
    int f = ::openat(dir.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) return TempFile{root / name, f};
    if (errno != EEXIST) return std::unexpected("cannot create a file in " + root.string() + ": " + errno_text(errno));
  }
  return std::unexpected("cannot find a free file name in " + root.string());
}

}  // namespace platform
