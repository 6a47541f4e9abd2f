// The helper threads of a read: kept threads that run its side stages, and
// the lane that runs integrity checks one step behind the decoding.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zeft::detail {

// Runs a job on a thread kept between reads: a read's helper stages (hashing
// behind, the check lanes) would otherwise start a thread for every piece,
// which costs about as much as the work on a small piece. A few idle threads
// are kept; more are started when all are busy and end when not needed.
class Helper {
 public:
  explicit Helper(std::function<void()> job) : done_(std::make_shared<Done>()) {
    Idle& idle = Idle::get();
    Worker* worker = nullptr;
    {
      std::lock_guard lock(idle.mutex);
      if (!idle.workers.empty()) {
        worker = idle.workers.back();
        idle.workers.pop_back();
      }
    }
    if (worker == nullptr) {
      worker = new Worker;
      std::thread([worker] { worker->loop(); }).detach();
    }
    std::lock_guard lock(worker->mutex);
    worker->job = std::move(job);
    worker->done = done_;
    worker->wake.notify_one();
  }
  ~Helper() {
    if (done_) wait();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // For a job that holds everything it touches: the helper is not waited
  // for (wait() may no longer be called).
  void detach() { done_.reset(); }

  // Returns once the job has run.
  void wait() {
    std::unique_lock lock(done_->mutex);
    done_->changed.wait(lock, [&] { return done_->finished; });
  }

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;
  };
  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    std::shared_ptr<Done> done;

    void loop() {
      while (true) {
        std::function<void()> run;
        std::shared_ptr<Done> finished;
        {
          std::unique_lock lock(mutex);
          wake.wait(lock, [&] { return job != nullptr; });
          run = std::move(job);
          job = nullptr;
          finished = std::move(done);
        }
        run();
        run = nullptr;
        {
          std::lock_guard lock(finished->mutex);
          finished->finished = true;
          finished->changed.notify_all();
        }
        Idle& idle = Idle::get();
        std::lock_guard lock(idle.mutex);
        if (idle.workers.size() >= kKept) break;
        idle.workers.push_back(this);
      }
      delete this;
    }
  };
  // Never destroyed: kept threads wait in it until the process ends.
  struct Idle {
    std::mutex mutex;
    std::vector<Worker*> workers;
    static Idle& get() {
      static Idle* idle = new Idle;
      return *idle;
    }
  };
  static constexpr std::size_t kKept = 4;
  std::shared_ptr<Done> done_;
};

// Runs integrity checks one at a time on a second thread, at most one
// behind the caller, who decodes the next chunk meanwhile. Every check
// failure is Integrity; the first one in submission order is what counts.
class CheckLane {
 public:
  CheckLane() : helper_([this] { run(); }) {}
  ~CheckLane() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    helper_.wait();
  }
  CheckLane(const CheckLane&) = delete;
  CheckLane& operator=(const CheckLane&) = delete;

  // Waits until the previous check has finished, then hands this one over;
  // false once any check has failed (nothing more runs then).
  bool submit(std::function<bool()> check) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_ && !running_; });
    if (!ok_) return false;
    pending_ = std::move(check);
    changed_.notify_all();
    return true;
  }
  // Waits for every check; true when all passed.
  bool finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_ && !running_; });
    return ok_;
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [&] { return stop_ || pending_; });
      if (!pending_) return;
      std::function<bool()> check = std::move(pending_);
      pending_ = nullptr;
      running_ = true;
      lock.unlock();
      const bool passed = check();
      lock.lock();
      running_ = false;
      if (!passed) ok_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<bool()> pending_;
  bool running_ = false;
  bool ok_ = true;
  bool stop_ = false;
  Helper helper_;  // last: starts once everything above is ready
};

}  // namespace zeft::detail
