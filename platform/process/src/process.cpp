/*
 * Starts child processes with posix_spawn and either waits for them while collecting their output
 * or leaves them to a background thread that reaps them. Both ways go through spawn, which
 * resolves the program, checks the working folder and sets up descriptors, signals and
 * environment. run_process then alternates waitpid and poll until the child has exited and its
 * pipes are done, or until the deadline, keep_running or an error ends the wait; a child still
 * running then has its tree killed before it is reaped. Process trees are read from /proc afresh
 * on each look, so nothing is cached between calls.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <cstdint>
#include <system_error>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace platform {
namespace {

// Used when PATH is unset; a PATH that is set but empty stays empty and finds no plain name.
constexpr std::string_view default_path = "/usr/local/bin:/usr/bin:/bin";
// How long output is still collected after the child exits while a
// descendant keeps the pipes open.
constexpr int exit_grace_ms = 200;

std::string errno_text(int err) { return std::system_category().message(err); }

// Sole owner of a descriptor, with -1 for none. Copying is deleted because two owners would close
// the same number twice. run_process also reads a negative get() as "this stream has ended".
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : extra) {
    // The '=' belongs to the key so that replacing PATH leaves a variable such as PATHX alone.
    // Erasing before appending means that a name given twice in extra ends up with its last value.
    const std::string key = name + "=";
    std::erase_if(env, [&](const std::string& s) { return s.starts_with(key); });
    env.push_back(key + value);
  }
  return env;
}

std::string path_for(const std::vector<std::pair<std::string, std::string>>& extra) {
  // Searched backwards so that the last PATH wins, the same one child_environment leaves in the
  // child.
  for (auto it = extra.rbegin(); it != extra.rend(); ++it)
    if (it->first == "PATH") return it->second;
  const char* p = std::getenv("PATH");
  return p != nullptr ? std::string(p) : std::string(default_path);
}

// The pointers refer into the strings of v, so v must stay alive and unchanged while they are in
// use. The closing null is the end mark that posix_spawn expects.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

struct SpawnStdio {
  int out = -1;  // -1: /dev/null
  int err = -1;
};

// Returns a pid that the caller has to reap. Of the options only cwd and extra_env matter here;
// timeout and keep_running are left to run_process.
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const ProcessOptions& opts,
                                        bool new_session, SpawnStdio stdio) {
  if (argv.empty() || argv[0].empty()) return std::unexpected(std::string("no program given"));
  auto program = find_on_path(argv[0], path_for(opts.extra_env));
  if (!program) return std::unexpected("program not found: " + argv[0]);
  // Checked up front so that the message names the folder; a failed chdir in the child would only
  // come back as an error number from posix_spawn.
  if (opts.cwd) {
    std::error_code ec;
    if (!fs::is_directory(*opts.cwd, ec))
      return std::unexpected("working folder does not exist: " + opts.cwd->string());
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* a;
    posix_spawnattr_t* b;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(a);
      posix_spawnattr_destroy(b);
    }
  } cleanup{&actions, &attr};

  // File actions run in the child in the order they are added. The dup2 calls must come before the
  // closing of everything from 3 up, which would otherwise take the pipe ends away before they are
  // copied.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdio.out >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdio.out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (stdio.err >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdio.err, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors opened elsewhere in this process without CLOEXEC stay here.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (opts.cwd) posix_spawn_file_actions_addchdir_np(&actions, opts.cwd->c_str());

  // Blocked and ignored signals survive an exec, so the child gets an empty mask and default
  // handling whatever this process has set.
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    // Group 0 means "use the child's own pid". kill_process_tree needs this, as it looks for
    // members by that number and signals -pid. A new session gives the same result by itself.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  // args and env are local copies because c_strings needs writable strings, and they have to
  // outlive the posix_spawn call below.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(opts.extra_env);
  auto c_args = c_strings(args);
  auto c_env = c_strings(env);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, c_args.data(), c_env.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return std::unexpected("cannot start " + argv[0] + ": " + errno_text(rc));
  return pid;
}

struct ProcEntry {
  pid_t pid, ppid, pgrp;
  char state;
};

std::optional<ProcEntry> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "pid (comm) state ppid pgrp ..."; comm may hold spaces and parentheses.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcEntry e{pid, 0, 0, '?'};
  if (!(rest >> e.state >> e.ppid >> e.pgrp)) return std::nullopt;
  return e;
}

// Not an atomic snapshot: a process that ends between readdir and read_stat is simply left out,
// and new ones may be missed. The result is empty when /proc cannot be opened.
std::vector<ProcEntry> process_table() {
  std::vector<ProcEntry> out;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (dirent* ent = ::readdir(d)) {
    char* end = nullptr;
    long v = std::strtol(ent->d_name, &end, 10);
    // Keeps only names that are a positive number from start to end, which are the process
    // folders.
    if (end == ent->d_name || *end != '\0' || v <= 0) continue;
    if (auto e = read_stat(static_cast<pid_t>(v))) out.push_back(*e);
  }
  ::closedir(d);
  return out;
}

// pid, the members of its process group, and all their descendants.
std::set<pid_t> tree_of(pid_t root) {
  const auto table = process_table();
  std::multimap<pid_t, pid_t> children;
  for (const auto& e : table) children.emplace(e.ppid, e.pid);
  std::vector<pid_t> todo{root};
  // Group members are starting points too, since one whose parent has died is no longer linked to
  // root by its parent number.
  for (const auto& e : table)
    if (e.pgrp == root) todo.push_back(e.pid);
  std::set<pid_t> seen;
  const pid_t self = ::getpid();
  while (!todo.empty()) {
    pid_t p = todo.back();
    todo.pop_back();
    // Skips init and this process, so the walk does not spread to their other children. The insert
    // into seen also stops repeats, as a pid can be both group member and descendant.
    if (p <= 1 || p == self || !seen.insert(p).second) continue;
    auto [b, e] = children.equal_range(p);
    for (auto it = b; it != e; ++it) todo.push_back(it->second);
  }
  return seen;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; answers false once the pipe is at its end.
bool drain(int fd, std::string& into) {
  char buf[65536];
  // At most 16 reads of 64 KiB, so 1 MiB per call. A child that writes without pause thus cannot
  // keep run_process from the other stream, the deadline or keep_running; poll reports the rest
  // next time.
  for (int round = 0; round < 16; ++round) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // An empty non-blocking pipe is still open and counts as true; other read errors are treated
    // like the end.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

int wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

// For the list "rel:/a::/b" and the program "tool" this tries /a/tool and then /b/tool. A name
// holding a '/' is tested as it stands, without the list.
std::optional<fs::path> find_on_path(std::string_view program, std::string_view path_list) {
  auto runnable = [](const fs::path& p) {
    struct stat st{};
    // Folders usually carry the execute bit as well, hence the test for a regular file; stat
    // follows symbolic links.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string_view::npos) {
    fs::path p(program);
    return runnable(p) ? std::optional(p) : std::nullopt;
  }
  while (true) {
    auto colon = path_list.find(':');
    std::string_view dir = path_list.substr(0, colon);
    // Relative entries would make the result depend on the current folder.
    if (!dir.empty() && dir.front() == '/') {
      fs::path candidate = fs::path(dir) / program;
      if (runnable(candidate)) return candidate;
    }
    // Without a further colon, substr above has already taken the whole remainder as the last
    // entry.
    if (colon == std::string_view::npos) break;
    path_list.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<fs::path> find_on_path(std::string_view program) {
  const char* p = std::getenv("PATH");
  return find_on_path(program, p != nullptr ? std::string_view(p) : default_path);
}

std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv,
                                                      const ProcessOptions& opts) {
  int out_pipe[2], err_pipe[2];
  // CLOEXEC keeps these ends out of children started by other threads at the same time; an
  // inherited write end would delay the end of output. The copies that dup2 makes in the child do
  // not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected("cannot create a pipe: " + errno_text(errno));
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected("cannot create a pipe: " + errno_text(errno));
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

  auto spawned = spawn(argv, opts, false, SpawnStdio{out_w.get(), err_w.get()});
  if (!spawned) return std::unexpected(spawned.error());
  const pid_t pid = *spawned;
  // Our own write ends must go, or reading would not reach the end of the pipe after the child
  // closes its copies.
  out_w.reset();
  err_w.reset();
  set_nonblocking(out_r.get());
  set_nonblocking(err_r.get());

  Fd pidfd;
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the child exits, which wakes poll at once. If the call fails it
  // yields -1 and the loop looks every 10 ms instead.
  pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif

  std::optional<Clock::time_point> deadline;
  if (opts.timeout) deadline = Clock::now() + *opts.timeout;

  ProcessResult result;
  bool exited = false;
  int status = 0;
  std::string failure;
  while (true) {
    if (!exited) {
      // Asked only until it succeeds: once reaped, the pid may be given to another process.
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) exited = true;
    }
    if (exited && out_r.get() < 0 && err_r.get() < 0) break;

    int wait_ms = -1;
    if (deadline) {
      // Rounded up, since 0.4 ms rounded down would be 0 and count as expired early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) {
        // A child that already finished did not run over time; only its
        // descendants still hold the pipes, and we stop listening to them.
        if (!exited) result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    // A negative wait_ms means no limit, so plain min would keep -1. With 700 ms left, cap(20)
    // gives 20.
    auto cap = [&](int ms) { wait_ms = wait_ms < 0 ? ms : std::min(wait_ms, ms); };
    if (exited)
      cap(exit_grace_ms);
    else if (pidfd.get() < 0)
      cap(10);
    // Called on the calling thread in each pass, so output arriving in between makes it more
    // frequent than every 20 ms.
    if (!exited && opts.keep_running) {
      if (!opts.keep_running()) {
        result.stopped = true;
        break;
      }
      cap(20);
    }

    // Streams that have ended are left out, so positions shift and are remembered in out_i and
    // err_i. The pidfd needs no index: waitpid in the next pass notices the exit.
    pollfd fds[3];
    int n = 0, out_i = -1, err_i = -1;
    if (out_r.get() >= 0) out_i = n, fds[n++] = {out_r.get(), POLLIN, 0};
    if (err_r.get() >= 0) err_i = n, fds[n++] = {err_r.get(), POLLIN, 0};
    if (!exited && pidfd.get() >= 0) fds[n++] = {pidfd.get(), POLLIN, 0};
    int ready = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      failure = "waiting for " + argv[0] + " failed: " + errno_text(errno);
      break;
    }
    if (ready == 0 && exited) break;  // grace over, descendants keep the pipes
    // Tests for any event rather than POLLIN, because a closed, empty pipe may report only
    // POLLHUP; drain then reads 0 and the descriptor is dropped.
    if (out_i >= 0 && fds[out_i].revents != 0 && !drain(out_r.get(), result.out)) out_r.reset();
    if (err_i >= 0 && fds[err_i].revents != 0 && !drain(err_r.get(), result.err)) err_r.reset();
  }

  if (result.timed_out || result.stopped || !failure.empty()) kill_process_tree(pid);
  // Leaving the loop with exited false means that timed_out, stopped or failure was set, so the
  // kill above has already been sent.
  if (!exited) status = wait_blocking(pid);
  // Whatever the killed tree wrote before it died.
  if (out_r.get() >= 0) drain(out_r.get(), result.out);
  if (err_r.get() >= 0) drain(err_r.get(), result.err);
  if (!failure.empty()) return std::unexpected(failure);

  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signaled = true;
  }
  return result;
}

std::expected<int, std::string> spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  auto pid = spawn(argv, opts, true, SpawnStdio{});
  if (!pid) return std::unexpected(pid.error());
  // Reap it whenever it ends so that it never stays behind as a zombie.
  std::thread([p = *pid] { wait_blocking(p); }).detach();
  return *pid;
}

bool process_alive(int pid) {
  if (pid <= 0) return false;
  // Only ESRCH means "no such process"; a refusal for lack of permission still proves that it
  // exists.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  auto e = read_stat(pid);
  if (!e) return false;
  return e->state != 'Z' && e->state != 'X' && e->state != 'x';
}

void kill_process_tree(int pid) {
  // As targets for kill, 0 and -1 stand for whole sets of processes, so small and negative numbers
  // are turned away before -pid is formed.
  if (pid <= 1 || pid == ::getpid()) return;
  // Stop the whole tree first so that nobody forks or gets re-parented while
  // we look, then kill every member.
  std::set<pid_t> stopped;
  // A process may fork between the table being read and its SIGSTOP. Say the first round stops 100
  // and 101, the second finds 102, just forked by 101, and the third finds nothing new and ends.
  // The limit of 20 bounds the chase.
  for (int round = 0; round < 20; ++round) {
    bool grew = false;
    for (pid_t p : tree_of(pid)) {
      if (stopped.insert(p).second) {
        ::kill(p, SIGSTOP);
        grew = true;
      }
    }
    if (!grew) break;
  }
  // Skipped when pid leads our own group, as that would kill this process too. The loop below
  // reaches descendants in other groups; SIGKILL works on stopped processes without a SIGCONT.
  if (pid != ::getpgrp()) ::kill(-pid, SIGKILL);
  for (pid_t p : stopped) ::kill(p, SIGKILL);
}

std::optional<std::string> environment_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] == '\0') return std::nullopt;
  return std::string(v);
}

void prefer_large_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kLarge = 2 * 1024 * 1024;
  // Start rounds up and end rounds down to 2 MiB. A buffer at 3 MiB of 6 MiB length gives 4 to 8
  // MiB; one at 1 MiB of 2 MiB length gives 2 to 2 and no call.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

void return_large_blocks_promptly() {
#if defined(__GLIBC__)
  // Setting the threshold also turns off its automatic raising.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace platform
