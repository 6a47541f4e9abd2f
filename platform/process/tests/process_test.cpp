/*
 * Runs real shell commands through the process functions and checks output, exit state, lookup and
 * clean-up of whole process trees. Scripts print the pids of what they start, numbers parses them
 * from the captured output, and gone_soon then waits for each to vanish. The fixture gives each
 * test a fresh folder under /tmp for scripts and working folders. The tests need a Unix shell with
 * the usual tools and a readable /proc.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-process-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl must be a writable array and holds the
    // real name afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the clean-up.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void write_script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms(0755));
  }
  fs::path dir_;
};

// For commands that are expected to start. A start failure is recorded but does not end the test;
// the caller then sees a default result with exit code -1.
platform::ProcessResult run(const std::vector<std::string>& argv, const platform::ProcessOptions& o = {}) {
  auto r = platform::run_process(argv, o);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r.value_or(platform::ProcessResult{});
}

// Waits briefly for a killed process to disappear (delivery is asynchronous).
bool gone_soon(int pid) {
  // 200 tries 10 ms apart, so about two seconds before giving up.
  for (int i = 0; i < 200; ++i) {
    if (!platform::process_alive(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Stops at the first word that is not a number, so pids have to come before other text:
// "123\ndone" gives only 123.
std::vector<int> numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> out;
  for (int v; in >> v;) out.push_back(v);
  return out;
}

TEST_F(ProcessTest, ArgumentsArePassedLiterallyAndStreamsKeptApart) {
  // The "sh" after the script becomes $0, and the five strings behind it are "$@". printf repeats
  // its format for each, so the final empty argument shows up as the second of the two closing
  // bars.
  auto r = run({"sh", "-c", "printf '%s|' \"$@\"; echo oops >&2; exit 3", "sh", "a b", "$(id)", ";rm -rf x", "*", ""});
  EXPECT_EQ(r.out, "a b|$(id)|;rm -rf x|*||");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.signaled);
  EXPECT_FALSE(r.timed_out);
}

TEST_F(ProcessTest, ExitStatesAndStartFailures) {
  // $$ is the shell itself, so it dies by its own signal and has no exit code to report.
  auto sig = run({"sh", "-c", "kill -TERM $$"});
  EXPECT_TRUE(sig.signaled);
  EXPECT_EQ(sig.exit_code, -1);

  // stdin is /dev/null: cat ends at once instead of waiting for input.
  auto cat = run({"cat"}, {.timeout = 5s});
  EXPECT_EQ(cat.exit_code, 0);
  EXPECT_FALSE(cat.timed_out);

  // No arguments at all, an empty name, a name not on PATH and a missing absolute path; both ways
  // of starting must refuse them with an error.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{}, {""}, {"qv-no-such-program-xyz"}, {"/nonexistent/prog"}}) {
    EXPECT_FALSE(platform::run_process(bad));
    EXPECT_FALSE(platform::spawn_detached(bad));
  }
  auto missing_cwd = platform::run_process({"true"}, {.cwd = dir_ / "missing"});
  ASSERT_FALSE(missing_cwd);
  EXPECT_NE(missing_cwd.error().find("missing"), std::string::npos);
}

TEST_F(ProcessTest, WorkingFolderEnvironmentAndProcessGroup) {
  auto pwd = run({"pwd"}, {.cwd = dir_});
  EXPECT_EQ(pwd.out, dir_.string() + "\n");

  ::setenv("QV_PROCESS_TEST_OLD", "old", 1);
  auto env = run({"sh", "-c", "printf '%s,%s' \"$QV_PROCESS_TEST_NEW\" \"$QV_PROCESS_TEST_OLD\""},
                 {.extra_env = {{"QV_PROCESS_TEST_NEW", "new value"}, {"QV_PROCESS_TEST_OLD", "replaced"}}});
  EXPECT_EQ(env.out, "new value,replaced");
  ::unsetenv("QV_PROCESS_TEST_OLD");

  // The child leads its own process group: field 5 of stat equals its pid.
  auto stat = run({"sh", "-c", "cat /proc/$$/stat"});
  auto close = stat.out.rfind(')');
  ASSERT_NE(close, std::string::npos);
  std::istringstream fields(stat.out.substr(close + 1));
  char state;
  int ppid, pgrp;
  // After the closing parenthesis come state, parent and group. stoi below reads the pid at the
  // start of the same line and stops at the space.
  fields >> state >> ppid >> pgrp;
  EXPECT_EQ(ppid, ::getpid());
  EXPECT_EQ(pgrp, std::stoi(stat.out));
}

TEST_F(ProcessTest, ProgramIsLookedUpOnTheChildsPath) {
  write_script(dir_ / "qv-fake-tool", "echo fake \"$1\"\n");
  // Found only because extra_env sets PATH; the same name fails below, where this process's own
  // PATH is searched.
  auto r = run({"qv-fake-tool", "x"}, {.extra_env = {{"PATH", dir_.string() + ":/usr/bin:/bin"}}});
  EXPECT_EQ(r.out, "fake x\n");
  EXPECT_FALSE(platform::run_process({"qv-fake-tool"}));
}

TEST_F(ProcessTest, FindOnPathSkipsWhatCannotRun) {
  fs::create_directories(dir_ / "a" / "adir");
  fs::create_directories(dir_ / "b");
  write_script(dir_ / "b" / "tool", "");
  write_script(dir_ / "b" / "adir", "");
  std::ofstream(dir_ / "a" / "tool") << "not executable";
  write_script(dir_ / "b" / "first", "");
  write_script(dir_ / "a" / "first", "");
  // Mixes in a relative and an empty entry, both of which must be passed over without ending the
  // search.
  const std::string list = "rel:" + (dir_ / "a").string() + "::" + (dir_ / "b").string();
  struct Case {
    const char* name;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"tool", dir_ / "b" / "tool"},    // a/tool is not executable
      {"adir", dir_ / "b" / "adir"},    // a/adir is a folder
      {"first", dir_ / "a" / "first"},  // order counts
      {"none", std::nullopt},          {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::find_on_path(c.name, list), c.expected) << c.name;
  // With a '/' in the name the list plays no part: an empty one does no harm here, and below a
  // full one does not rescue the file that cannot be executed.
  EXPECT_EQ(platform::find_on_path((dir_ / "b" / "tool").string(), ""), dir_ / "b" / "tool");
  EXPECT_EQ(platform::find_on_path((dir_ / "a" / "tool").string(), list), std::nullopt);
  EXPECT_TRUE(platform::find_on_path("sh"));
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsIsDrainedConcurrently) {
  // Much more than a pipe holds on each stream, stderr first: a reader that
  // waits for stdout to end first would dead-lock here.
  constexpr std::size_t size = 3 * 1024 * 1024;
  const std::string n = std::to_string(size);
  // tr turns the zero bytes into 'e' or 'o', so a byte that lands in the wrong stream is caught by
  // the searches below.
  auto r = run({"sh", "-c", "head -c " + n + " /dev/zero | tr '\\0' e >&2; head -c " + n + " /dev/zero | tr '\\0' o"},
               {.timeout = 30s});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_EQ(r.out.size(), size);
  ASSERT_EQ(r.err.size(), size);
  EXPECT_EQ(r.out.find_first_not_of('o'), std::string::npos);
  EXPECT_EQ(r.err.find_first_not_of('e'), std::string::npos);
}

TEST_F(ProcessTest, TimeOutKillsTheWholeTree) {
  // The child starts a grandchild in its group, one in a session of its own
  // (reachable only through /proc) and a subshell with a child of its own.
  const std::string script =
      "sleep 600 & echo $!;"
      "setsid sleep 600 & echo $!;"
      "sh -c 'sleep 600 & echo $!; wait' & echo $!;"
      "echo $$; wait";
  auto start = std::chrono::steady_clock::now();
  // 700 ms leaves the scripts time to print their pids before the kill; the outer wait would
  // otherwise last as long as the 600-second sleeps.
  auto r = run({"sh", "-c", script}, {.timeout = 700ms});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(r.timed_out);
  EXPECT_TRUE(r.signaled);
  auto pids = numbers(r.out);
  // Two sleeps, the inner shell's sleep, the inner shell and the outer shell make five. Their
  // order may vary because the shells run side by side, so only the count is checked.
  ASSERT_EQ(pids.size(), 5u) << r.out;
  for (int pid : pids) EXPECT_TRUE(gone_soon(pid)) << "pid " << pid << " survived";
}

TEST_F(ProcessTest, DescendantHoldingThePipesDoesNotBlockAFinishedChild) {
  auto start = std::chrono::steady_clock::now();
  // The shell exits at once, but its sleep inherits both pipes and keeps them open. The call has
  // to return after the short grace period with the output printed so far.
  auto r = run({"sh", "-c", "sleep 600 & echo $!; echo done"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_FALSE(r.timed_out);
  auto pids = numbers(r.out);
  ASSERT_EQ(pids.size(), 1u) << r.out;
  EXPECT_NE(r.out.find("done"), std::string::npos);
  // The sleep outlives the finished call, so the test has to end it itself.
  platform::kill_process_tree(pids[0]);
  EXPECT_TRUE(gone_soon(pids[0]));
}

TEST_F(ProcessTest, DetachedProcessesRunAloneAndAreReaped) {
  auto pid = platform::spawn_detached({"sh", "-c", "sleep 600 & wait"}, {.cwd = dir_});
  ASSERT_TRUE(pid) << pid.error();
  EXPECT_TRUE(platform::process_alive(*pid));
  // A session's id is the pid of its leader, so equality shows that the child started a session of
  // its own.
  EXPECT_EQ(::getsid(*pid), *pid);
  platform::kill_process_tree(*pid);
  EXPECT_TRUE(gone_soon(*pid));

  auto quick = platform::spawn_detached({"true"});
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_TRUE(gone_soon(*quick));  // not left as a zombie

  EXPECT_FALSE(platform::process_alive(0));
  EXPECT_FALSE(platform::process_alive(-5));
  EXPECT_TRUE(platform::process_alive(::getpid()));
}

}  // namespace
