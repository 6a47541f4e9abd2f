#pragma once
// The async runtime of task commands: a fixed worker pool for short work and a
// growing blocking pool for bodies that wait on files, processes or the network.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace studio {

class AsyncRuntime {
 public:
  // workers 0 = one per hardware thread (at least 2).
  explicit AsyncRuntime(unsigned workers = 0, unsigned max_blocking = 256);
  ~AsyncRuntime();  // finishes queued work, then joins every thread
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  void spawn(std::function<void()> job);
  // Starts a new blocking thread when none is idle (up to max_blocking; beyond
  // that jobs queue). Idle blocking threads end after a while.
  void spawn_blocking(std::function<void()> job);

 private:
  struct Pool {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    std::size_t idle = 0;
    bool stopping = false;
  };
  void worker_loop();
  void blocking_loop();

  Pool workers_;
  Pool blocking_;
  unsigned max_blocking_;
};

}  // namespace studio
