/*
 * Decides through a lock file whether this process is the first for its identifier, and passes a
 * Handoff to the first one over a Unix socket otherwise. start() settles the role: Primary holds
 * the lock and the socket, HandedOver got an acknowledgement, Ordinary found the lock taken but
 * got none. A primary must then call listen(), which hooks the socket into the GLib main loop;
 * until then, clients wait in the backlog. A message is two 32-bit words, tag and body size, then
 * the body, and on_ready answers it with one byte.
 */
#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::shell {
namespace fs = std::filesystem;
namespace {

// 1 MiB (1 << 20 = 1048576 bytes). The peer states the size, so on_ready compares it with this
// before allocating a buffer.
constexpr std::uint32_t kMaxMessage = 1u << 20;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
// an error return instead of a SIGPIPE that would end the process; a timeout also ends in false.
bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // recv answers 0 when the peer has closed, so a message cut short counts as a failure.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The limit applies to each single send or recv, not to the whole exchange.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<sockaddr_un, std::string> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  // `>=` keeps room for the terminating NUL that the memcpy below includes: with a 108-byte
  // sun_path the longest path is 107 bytes.
  if (s.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + s);
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return addr;
}

// Sends the message and waits for the running studio to acknowledge it.
bool send_handoff(const fs::path& socket_path, const Handoff& handoff) {
  auto addr = socket_address(socket_path);
  if (!addr) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  set_timeouts(fd, 10);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
  if (ok) {
    const auto bytes = encode_handoff(handoff);
    const std::uint32_t header[2] = {kHandoffTag, static_cast<std::uint32_t>(bytes.size())};
    char ack = 0;
    // The acknowledgement is read only after the whole message went out; a 0 byte means the
    // receiver could not decode it.
    ok = write_all(fd, header, sizeof header) && write_all(fd, bytes.data(), bytes.size()) && read_all(fd, &ack, 1) &&
         ack == 1;
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::expected<fs::path, std::string> single_instance_dir(const std::string& identifier) {
  fs::path base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::path(runtime).is_absolute()) {
    base = runtime;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".cache";
    std::error_code ec;
    fs::create_directories(base, ec);
  } else {
    return std::unexpected(std::string("no XDG_RUNTIME_DIR or HOME"));
  }
  const fs::path dir = base / identifier;
  // An existing folder is accepted here, so the checks below must cover found and new folders
  // alike.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(dir.c_str()));
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir.c_str()));
  // lstat does not follow links, so a symbolic link fails S_ISDIR. The mask refuses access for
  // group or others: 0700 & 0077 is 0, while 0755 & 0077 is 0055.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return std::unexpected(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::start(const std::string& identifier,
                                                                                  const Handoff& handoff) {
  auto dir = single_instance_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socket_path_ = *dir / (identifier + "-siw");
  const fs::path lock_path = *dir / (identifier + "-sim");
  self->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (self->lock_fd_ < 0) return std::unexpected(errno_text(lock_path.c_str()));
  // LOCK_NB answers at once instead of waiting. The kernel drops the lock when its holder ends,
  // even by a crash, so the file itself may stay behind.
  if (::flock(self->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(self->lock_fd_);
    self->lock_fd_ = -1;
    self->role_ = send_handoff(self->socket_path_, handoff) ? Role::HandedOver : Role::Ordinary;
    return self;
  }
  self->role_ = Role::Primary;
  auto addr = socket_address(self->socket_path_);
  if (!addr) return std::unexpected(addr.error());
  ::unlink(self->socket_path_.c_str());  // left by a studio that crashed; we hold the lock
  // Non-blocking, so that the accept loop in on_ready ends once the queue is empty instead of
  // stalling the main loop.
  self->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (self->listen_fd_ < 0) return std::unexpected(errno_text("socket"));
  if (::bind(self->listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::listen(self->listen_fd_, 16) != 0) {
    return std::unexpected(errno_text(self->socket_path_.c_str()));
  }
  return self;
}

// The lock is released last: the socket path must be gone before another start can become primary,
// or the unlink could remove that one's new socket.
SingleInstance::~SingleInstance() {
  if (watch_ != 0) g_source_remove(watch_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

void SingleInstance::listen(std::function<void(Handoff)> on_message) {
  if (role_ != Role::Primary || listen_fd_ < 0) return;
  on_message_ = std::move(on_message);
  // The source keeps a bare `this`, which the destructor takes back by removing the watch.
  watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](int fd, GIOCondition cond, gpointer self) -> gboolean { return on_ready(fd, cond, self); }, this);
}

int SingleInstance::on_ready(int fd, unsigned, void* data) {
  auto* self = static_cast<SingleInstance*>(data);
  for (;;) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) break;
    // Reads here block the main loop, so the limit is shorter than the sender's 10 seconds.
    set_timeouts(client, 2);
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only this user's own starts may hand files over.
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(client);
      continue;
    }
    std::uint32_t header[2] = {0, 0};
    std::optional<Handoff> handoff;
    if (read_all(client, header, sizeof header) && header[1] <= kMaxMessage) {
      std::vector<std::uint8_t> bytes(header[1]);
      if (read_all(client, bytes.data(), bytes.size())) handoff = decode_handoff(header[0], bytes);
    }
    // The callback runs before the acknowledgement, so the sender waits for it to return.
    if (handoff && self->on_message_) self->on_message_(std::move(*handoff));
    const char ack = handoff ? 1 : 0;
    write_all(client, &ack, 1);
    ::close(client);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace platform::shell
