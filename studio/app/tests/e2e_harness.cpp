/*
 * Starts the studio program as a child process in a throwaway folder tree and listens on loopback
 * for what its pages post back. A ReportServer serves from its own thread and gives each
 * connection a detached one; reports, hooks and the request log are shared with the test thread
 * under one mutex, and a condition variable wakes waiting tests. A Sandbox supplies folders and
 * environment, start_studio spawns the program with them, and the returned Child is polled or
 * killed by pid. The Sandbox has to outlive its children, because its destructor deletes the tree
 * they work in.
 */
#include "e2e_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {
namespace {

// Each report is awaited before the next call, so the steps arrive in this order. A rejected call
// is turned into an object with an `error` key, so a refusal is reported too instead of ending the
// script. The last emit carries a made-up webviewLabel, which lets a test see whether the shell
// passes the page's own label on.
const char* kReaderPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>reader</title></head><body>
<script>
const port = new URLSearchParams(location.search).get('port');
const report = (step, value) => fetch('http://127.0.0.1:' + port + '/report', { method: 'POST', body: JSON.stringify({ step, value }) });
// A remote page that poses as the bridge: the shell must never deliver events to it.
window.__qvShell = { deliver(event, payload) { report('reader-leak', { event, payload }); }, post() {} };
const h = window.webkit.messageHandlers.qv;
const call = async (m) => { try { return JSON.parse(await h.postMessage(m)); } catch (e) { return { error: String(e) }; } };
(async () => {
  await report('reader-invoke', await call({ kind: 'invoke', cmd: 'get_app_version', args: {} }));
  await report('reader-op', await call({ kind: 'op', op: 'window.minimize', args: {} }));
  await report('reader-other-emit', await call({ kind: 'op', op: 'event.emit', args: { event: 'qv-open-file-paths', payload: ['/x.vylx'] } }));
  await report('reader-emit', await call({ kind: 'op', op: 'event.emit', args: { event: 'qv-reader-media-state', payload: { playing: true, webviewLabel: 'forged' } } }));
})();
</script></body></html>)HTML";

// PORT is a placeholder that handle() fills in before sending, so the page needs no port in its
// query.
const char* kNoticePage =
    R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>notice</title></head><body>notice
<script>
const h = window.webkit.messageHandlers.qv;
h.postMessage({ kind: 'invoke', cmd: 'get_app_version', args: {} }).then((r) => r, (e) => String(e)).then((r) =>
  fetch('http://127.0.0.1:' + PORT + '/report', { method: 'POST', body: JSON.stringify({ step: 'notice-invoke', value: JSON.parse(r) }) }));
</script></body></html>)HTML";

// Reads one HTTP request: first up to the blank line, then as many body bytes as Content-Length
// names. Returns false when the peer closes early or the receive timeout set by handle() runs out.
bool read_request(int fd, std::string& head, std::string& body) {
  std::string data;
  char buf[4096];
  std::size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
    header_end = data.find("\r\n\r\n");
  }
  head = data.substr(0, header_end);
  // One recv may bring the head and part of the body together, so whatever follows the four
  // separator bytes already counts towards the length.
  body = data.substr(header_end + 4);
  std::size_t length = 0;
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "content-length:" is 15 characters long. The match is on the lowered copy because header
    // names ignore case; stoul skips the space after the colon and stops at the trailing carriage
    // return. Without this header the length stays 0 and no further bytes are awaited.
    if (lower.starts_with("content-length:")) length = std::stoul(line.substr(15));
  }
  while (body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Sends a whole reply and announces that the connection closes, so one connection carries one
// request. The open Allow-Origin header is what lets pages of another origin read the answer, and
// MSG_NOSIGNAL keeps a page that has gone away from killing the test with SIGPIPE.
void respond(int fd, int status, const std::string& type, const std::string& body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                    "\r\nContent-Type: " + type +
                    "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body;
  (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
}

}  // namespace

ReportServer::ReportServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 here, which makes the kernel choose a free one; tests running side by side
  // therefore don't collide.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // The chosen port is read back before the thread starts, since handle() writes it into the
  // notice page.
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ReportServer::~ReportServer() {
  {
    std::lock_guard lock(mutex_);
    // The flag must be set before the socket is shut down: the shutdown makes the blocked accept4
    // fail, and serve() leaves its loop only if it then finds stopping_ true. The other way round
    // it could miss the flag on that failure.
    stopping_ = true;
  }
  ::shutdown(listen_fd_, SHUT_RDWR);
  ::close(listen_fd_);
  thread_.join();
}

void ReportServer::serve() {
  for (;;) {
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      // A failure while the server is not stopping, such as an interrupted call, is simply tried
      // again.
      continue;
    }
    std::thread([this, client] { handle(client); }).detach();
  }
}

void ReportServer::handle(int client) {
  // Ten seconds without data end a read, so a silent connection does not hold its thread for good.
  timeval tv{10, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string head, body;
  if (!read_request(client, head, body)) {
    ::close(client);
    return;
  }
  std::istringstream first(head);
  std::string method, target;
  first >> method >> target;
  {
    std::lock_guard lock(mutex_);
    // Requests of every method are logged, with the query kept, before they are answered.
    // requests_for() can thus tell /notice.html?n=1 from /notice.html?n=2.
    requests_.push_back(target);
  }
  if (method == "POST" && target == "/report") {
    // With exceptions turned off, malformed JSON gives a discarded value that is not an object:
    // nothing is stored, though the page still gets its 200.
    Json report = Json::parse(body, nullptr, false);
    std::function<void(const Json&)> hook;
    if (report.is_object()) {
      const std::string step = report.value("step", std::string());
      {
        std::lock_guard lock(mutex_);
        // The hook is copied out and called after the lock is released, so it may call the
        // server's own methods without deadlocking on mutex_.
        if (auto it = hooks_.find(step); it != hooks_.end()) hook = it->second;
      }
      if (hook) hook(report["value"]);
      {
        std::lock_guard lock(mutex_);
        // Stored only after the hook has returned, so a test woken by wait() can rely on the
        // hook's effects. A step reported twice keeps its latest value.
        reports_[step] = report["value"];
      }
      changed_.notify_all();
    }
    respond(client, 200, "text/plain", "ok");
  } else if (method == "OPTIONS") {
    respond(client, 200, "text/plain", "");
  } else if (target.starts_with("/reader.html")) {
    respond(client, 200, "text/html; charset=utf-8", kReaderPage);
  } else if (target.starts_with("/notice.html")) {
    std::string page = kNoticePage;
    page.replace(page.find("PORT"), 4, std::to_string(port_));
    respond(client, 200, "text/html; charset=utf-8", page);
  } else {
    respond(client, 404, "text/plain", "missing");
  }
  ::close(client);
}

// Also wakes on a step named "error", so a broken page ends the wait early. The answer is then an
// object under "page-error", which shows the page's message in a failed comparison. A report is
// copied, not consumed: waiting for the same step again returns at once.
std::optional<Json> ReportServer::wait(const std::string& step, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, platform::testing::ceiling(timeout),
                         [&] { return reports_.contains(step) || reports_.contains("error"); })) {
    return std::nullopt;
  }
  if (!reports_.contains(step)) return Json{{"page-error", reports_["error"]}};
  return reports_[step];
}

bool ReportServer::has(const std::string& step) {
  std::lock_guard lock(mutex_);
  return reports_.contains(step);
}

int ReportServer::requests_for(const std::string& prefix) {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& r : requests_) n += r.starts_with(prefix) ? 1 : 0;
  return n;
}

// Keeps one hook per step, a later one replacing the earlier. Register it before the studio
// starts, or the report may arrive first.
void ReportServer::on_report(const std::string& step, std::function<void(const Json&)> hook) {
  std::lock_guard lock(mutex_);
  hooks_[step] = std::move(hook);
}

Sandbox::Sandbox() {
  // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/qv-e2e-XXXXXX";
  root = ::mkdtemp(tmpl);
  // The runtime folder is left out of the loop below and made with mode 0700, as the XDG rules ask
  // that only its owner can reach it.
  runtime = root / "run";
  data = root / "data";
  config = root / "config";
  cache = root / "cache";
  bin = root / "bin";
  xdg_log = root / "xdg-open.log";
  for (const auto& d : {data, config, cache, bin}) fs::create_directories(d);
  ::mkdir(runtime.c_str(), 0700);
  const fs::path opener = bin / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << xdg_log.string() << "'\n";
  fs::permissions(opener, fs::perms::owner_all);
}

Sandbox::~Sandbox() {
  // The error_code form keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::vector<std::string> Sandbox::environment(const std::string& page) const {
  std::vector<std::string> env;
  const std::vector<std::string> replaced{"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                          "XDG_CACHE_HOME",  "PATH",          "QV_E2E_PAGE",
                                          "ASAN_OPTIONS",    "NO_AT_BRIDGE"};
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // Inherited values are dropped rather than followed by new ones, because getenv usually finds
    // the first of two entries with the same name.
    if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) env.push_back(entry);
  }
  const char* path = std::getenv("PATH");
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("XDG_DATA_HOME=" + data.string());
  env.push_back("XDG_CONFIG_HOME=" + config.string());
  env.push_back("XDG_CACHE_HOME=" + cache.string());
  // The sandbox's bin comes first so that its xdg-open hides the system's, while other tools are
  // still found.
  env.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  env.push_back("QV_E2E_PAGE=" + page);
  // GTK and WebKit keep process-lifetime allocations; leaks are not what these tests check.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  env.push_back("NO_AT_BRIDGE=1");
  return env;
}

// Polls every 10 ms without blocking, and checks at least once even with a zero timeout. A child
// ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9) gives 137. After a
// timeout pid is kept, so kill() still works.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + platform::testing::ceiling(timeout);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Child::kill() {
  // Once a child is reaped pid is -1, and passing that to ::kill would signal every process the
  // user may signal.
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
}

fs::path studio_program() { return fs::path(QV_STUDIO_FIXTURE_PROGRAM); }

Child start_studio(const Sandbox& sandbox, const std::string& page, const std::vector<std::string>& args,
                   const std::optional<fs::path>& cwd, bool with_display) {
  std::vector<std::string> argv{studio_program().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto env = sandbox.environment(page);
  if (!with_display) {
    std::erase_if(env,
                  [](const std::string& e) { return e.starts_with("DISPLAY=") || e.starts_with("WAYLAND_DISPLAY="); });
  }
  // These arrays point into the strings of argv and env, so neither vector may change from here
  // until the spawn; both end in a null pointer as exec requires.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder changes in the child only, so relative arguments resolve there and the test's own
  // folder stays as it was.
  if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  Child child;
  posix_spawn(&child.pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Runs a program found on PATH and returns its standard output. The exit status is not passed on,
// so a tool that cannot start gives an empty string, just like one that prints nothing.
std::string run_capture(const std::vector<std::string>& argv) {
  std::string command;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> cargv;
  std::vector<std::string> copy = argv;
  for (auto& a : copy) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  std::string out;
  char buf[4096];
  // Reading reaches its end only when every write end is closed, which is why the parent closes
  // its own copy first. The child is reaped after the reading, as waiting first could block both
  // sides once the pipe is full.
  for (ssize_t n; rc == 0 && (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return out;
}

}  // namespace e2e
