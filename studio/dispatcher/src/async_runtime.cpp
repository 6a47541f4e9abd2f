#include "studio/dispatcher/async_runtime.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace studio {
namespace {
constexpr auto kBlockingIdle = std::chrono::seconds(10);

// Command bodies yield the processor to the main thread, which keeps the
// window responsive however many commands run at once.
void lower_thread_priority() { (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); }
}  // namespace

AsyncRuntime::AsyncRuntime(unsigned workers, unsigned max_blocking)
    : max_blocking_(max_blocking == 0 ? 1 : max_blocking) {
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  workers_.threads.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) workers_.threads.emplace_back([this] { worker_loop(); });
}

AsyncRuntime::~AsyncRuntime() {
  // Workers first: their jobs may still hand work to the blocking pool, which
  // must keep running until they are done.
  {
    std::lock_guard lock(workers_.mutex);
    workers_.stopping = true;
  }
  workers_.wake.notify_all();
  for (auto& t : workers_.threads) t.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(blocking_.mutex);
    blocking_.stopping = true;
    threads.swap(blocking_.threads);
  }
  blocking_.wake.notify_all();
  for (auto& t : threads) t.join();
}

void AsyncRuntime::spawn(std::function<void()> job) {
  {
    std::lock_guard lock(workers_.mutex);
    workers_.jobs.push_back(std::move(job));
  }
  workers_.wake.notify_one();
}

void AsyncRuntime::spawn_blocking(std::function<void()> job) {
  std::lock_guard lock(blocking_.mutex);
  blocking_.jobs.push_back(std::move(job));
  if (blocking_.idle >= blocking_.jobs.size() || blocking_.threads.size() >= max_blocking_) {
    blocking_.wake.notify_one();
    return;
  }
  blocking_.threads.emplace_back([this] { blocking_loop(); });
}

void AsyncRuntime::worker_loop() {
  lower_thread_priority();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(workers_.mutex);
      workers_.wake.wait(lock, [this] { return workers_.stopping || !workers_.jobs.empty(); });
      if (workers_.jobs.empty()) return;  // stopping and drained
      job = std::move(workers_.jobs.front());
      workers_.jobs.pop_front();
    }
    job();
  }
}

void AsyncRuntime::blocking_loop() {
  lower_thread_priority();
  std::unique_lock lock(blocking_.mutex);
  for (;;) {
    if (!blocking_.jobs.empty()) {
      auto job = std::move(blocking_.jobs.front());
      blocking_.jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      continue;
    }
    if (blocking_.stopping) return;
    ++blocking_.idle;
    bool woke =
        blocking_.wake.wait_for(lock, kBlockingIdle, [this] { return blocking_.stopping || !blocking_.jobs.empty(); });
    --blocking_.idle;
    if (!woke) {
      // Idle too long: leave; the thread object is detached and dropped so that
      // the pool does not grow without bound over a long session.
      auto self = std::this_thread::get_id();
      for (auto it = blocking_.threads.begin(); it != blocking_.threads.end(); ++it) {
        if (it->get_id() == self) {
          it->detach();
          blocking_.threads.erase(it);
          break;
        }
      }
      return;
    }
  }
}

}  // namespace studio
