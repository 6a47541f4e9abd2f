/*
 * Checks that the blocking pool grows past the worker count and that destroying the runtime drains
 * queued jobs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>

#include "studio/dispatcher/async_runtime.hpp"

namespace studio {
namespace {

TEST(AsyncRuntime, BlockingJobsRunConcurrentlyBeyondTheWorkerCount) {
  // One worker forwards all 32 jobs, and the limit of 64 leaves room for a thread per job.
  AsyncRuntime runtime(1, 64);
  constexpr int kJobs = 32;
  // Every job waits for all others: this only finishes if all run at once.
  std::latch all_started(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i) {
    runtime.spawn([&] {
      runtime.spawn_blocking([&] {
        all_started.arrive_and_wait();
        ++done;
      });
    });
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.load() < kJobs && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done.load(), kJobs);
}

TEST(AsyncRuntime, DestructionFinishesQueuedWork) {
  std::atomic<int> done{0};
  {
    // With two blocking threads at most, jobs queue up, and leaving the scope must still run all
    // 50 before the count is read.
    AsyncRuntime runtime(2, 2);
    for (int i = 0; i < 50; ++i) {
      runtime.spawn([&] { runtime.spawn_blocking([&] { ++done; }); });
    }
  }
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace studio
