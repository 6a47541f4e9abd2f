#pragma once
// Child processes, always started from an argument vector (never a shell).
#include <cstddef>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct ProcessOptions {
  std::optional<std::filesystem::path> cwd = {};
  std::optional<std::chrono::milliseconds> timeout = {};
  // Added to (or replacing entries of) this process's environment.
  std::vector<std::pair<std::string, std::string>> extra_env = {};
  // Asked about every 20 ms while the child runs; false stops it (the whole
  // tree is killed and the result says `stopped`).
  std::function<bool()> keep_running = {};
};

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  bool timed_out = false;
  bool signaled = false;
  bool stopped = false;  // keep_running answered false
  std::string out, err;
};

// posix_spawn with stdin=/dev/null, stdout+stderr drained concurrently, own
// process group; on time-out the whole process tree is killed (group plus
// descendants found through /proc). argv[0] without a '/' is looked up on
// PATH (the child's PATH when extra_env sets one).
std::expected<ProcessResult, std::string> run_process(const std::vector<std::string>& argv, const ProcessOptions& = {});

// Starts without waiting (own session, stdio to /dev/null) and answers the
// pid. The child is reaped in the background, so it never lingers as a zombie.
std::expected<int, std::string> spawn_detached(const std::vector<std::string>& argv, const ProcessOptions& = {});

// True while the process exists and is not a zombie.
bool process_alive(int pid);

// Kills pid, its process group and every descendant found through /proc.
void kill_process_tree(int pid);

// The executable file named `program` on $PATH (or the path itself when it
// holds a '/'). Empty and relative PATH entries are skipped.
std::optional<std::filesystem::path> find_on_path(std::string_view program);
// A non-empty value of this process's environment, else nothing.
std::optional<std::string> environment_value(const char* name);

// The same search over an explicit PATH-style list.
std::optional<std::filesystem::path> find_on_path(std::string_view program, std::string_view path_list);

// Large blocks (from 128 KiB) get their own mappings and go back to the
// system as soon as they are freed, rather than the allocator raising its
// threshold and keeping them in the heap. For programs whose peak memory
// matters more than the cost of mapping; a no-op where the C library has no
// such setting.
void return_large_blocks_promptly();

// Asks for the whole large pages inside [data, data + size) to be backed by
// large pages when first touched: filling a fresh buffer of tens of MiB then
// costs a few faults instead of thousands (on some machines most of the
// time of a fill). Advice only; a no-op where the system has none.
void prefer_large_pages(void* data, std::size_t size);

}  // namespace platform
