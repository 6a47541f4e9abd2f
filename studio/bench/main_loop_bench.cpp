// Main-loop stalls while 100 task commands run at once. A 1 ms timer on the
// main loop records the largest gap between its ticks, first with nothing else
// running (baseline), then while 100 concurrent commands write and read a
// 2 MiB file each and answer 2 MiB of text, their answers handed to the main
// thread the way the shell hands them (g_main_context_invoke).
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "studio/dispatcher/dispatcher.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Lives on the stack of one measurement. The first gap counts from construction, so it also covers
// the time spent before the timer first fires.
struct Gaps {
  Clock::time_point last = Clock::now();
  double max_ms = 0;
  std::vector<double> all;
};

// A gap includes the timer's own interval: ticks at 10 ms and 14 ms record 4 ms, and an
// undisturbed loop shows about 1 ms rather than zero.
gboolean tick(gpointer data) {
  auto* g = static_cast<Gaps*>(data);
  const auto now = Clock::now();
  const double gap = std::chrono::duration<double, std::milli>(now - g->last).count();
  g->max_ms = std::max(g->max_ms, gap);
  g->all.push_back(gap);
  g->last = now;
  return G_SOURCE_CONTINUE;
}

// Counts answers without looking at their kind, so a rejected command also counts as done and
// cannot keep the measurement waiting. It holds a reference to the counter, which must outlive
// each queued callback.
class MainThreadResponder : public studio::Responder {
 public:
  explicit MainThreadResponder(std::atomic<int>& done) : done_(done) {}
  void resolve_json(std::string text) override { deliver(std::move(text)); }
  void resolve_bytes(std::vector<std::uint8_t> b) override { deliver(std::string(b.begin(), b.end())); }
  void reject(std::string text) override { deliver(std::move(text)); }

 private:
  void deliver(std::string text) {
    // The callback takes ownership of this pair and deletes it after counting; the text is moved
    // in, not copied.
    auto* job = new std::pair<std::string, std::atomic<int>*>(std::move(text), &done_);
    // Like the shell: the main thread only takes the finished answer over.
    g_main_context_invoke(
        nullptr,
        [](gpointer d) -> gboolean {
          auto* j = static_cast<std::pair<std::string, std::atomic<int>*>*>(d);
          // The volatile write keeps the read of the text's size from being optimised away.
          volatile std::size_t keep = j->first.size();
          (void)keep;
          ++*j->second;
          delete j;
          return G_SOURCE_REMOVE;
        },
        job);
  }
  std::atomic<int>& done_;
};

// The body bound in main ignores its context, so these members only have to satisfy the interface.
class Context : public studio::CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const studio::Json&) override {}
  void exit_app(int) override {}
  void allow_asset_path(const std::filesystem::path&) override {}

 private:
  std::string label_ = "main";
};

// Takes a copy because sorting would disturb the caller's tick order. With 200 gaps it picks index
// 198; with one gap, index 0, so the index stays in range.
double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() * 99 / 100];
}

}  // namespace

int main() {
  studio::CommandRegistry registry;
  (void)registry.bind("read_open_cache_file",
                      [](const studio::Args& args, studio::CommandContext&) -> studio::CommandResult {
                        // Process id and call number together give each concurrent command its own
                        // file.
                        const std::string path = "/tmp/qv-bench-" + std::to_string(::getpid()) + "-" + args.text("rel");
                        std::string data(2u << 20, 'x');
                        {
                          // The temporary stream closes at the end of this statement, so the data
                          // is flushed before the read below opens the file.
                          std::ofstream(path, std::ios::binary) << data;
                        }
                        std::ifstream in(path, std::ios::binary);
                        std::string back((std::istreambuf_iterator<char>(in)), {});
                        ::unlink(path.c_str());
                        return studio::Json(back);
                      });
  // Declared after the registry and therefore destroyed before it: the threads are joined while
  // the bound bodies still exist.
  studio::AsyncRuntime runtime;
  studio::Dispatcher dispatcher(registry, runtime);
  auto context = std::make_shared<Context>();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);

  // The timer and the responders point at this call's locals, so it may return only once the
  // answers are counted and the timer is gone.
  auto measure = [&](int commands) {
    Gaps gaps;
    std::atomic<int> done{0};
    guint timer = g_timeout_add(1, tick, &gaps);
    const auto start = Clock::now();
    for (int i = 0; i < commands; ++i) {
      // The loop does not turn while the calls are handed over, so the time this takes shows up in
      // the first gap.
      dispatcher.invoke_dispatcher({"read_open_cache_file", studio::Json{{"root", "/r"}, {"rel", std::to_string(i)}},
                                    context, std::make_shared<MainThreadResponder>(done)});
    }
    // At least 500 ms of ticks, and until every answer is in.
    while (done.load() < commands || Clock::now() - start < std::chrono::milliseconds(500))
      g_main_context_iteration(nullptr, TRUE);
    // Must come before the return, or a later tick would write into the dead Gaps.
    g_source_remove(timer);
    return std::pair{gaps.max_ms, p99(gaps.all)};
  };

  // With zero commands the count is met at once, so the baseline lasts for the 500 ms minimum.
  const auto [base_max, base_p99] = measure(0);
  const auto [busy_max, busy_p99] = measure(100);
  std::printf("main-loop gaps of a 1 ms timer\n");
  std::printf("  idle:                       max %6.2f ms, p99 %6.2f ms\n", base_max, base_p99);
  std::printf("  100 concurrent commands:    max %6.2f ms, p99 %6.2f ms\n", busy_max, busy_p99);
  // The 50 ms limit changes only the printed word, not the exit status.
  std::printf("  ratio of max gaps: %.2f; longest stall %s 50 ms\n", base_max > 0 ? busy_max / base_max : 0.0,
              busy_max < 50 ? "under" : "OVER");
  g_main_loop_unref(loop);
  return 0;
}
