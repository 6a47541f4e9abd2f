// Cold reads through the reader stub's resource scheme against a streaming
// zstd decode of the same bytes (one `zstd -8` stream of the file), measured
// in the same run, alternating one sample of each: whole reads and the time
// to the first byte, in warm loops inside this process and in fresh processes
// (this program in its serving mode against `zstd -dc`). Both sides hand
// every byte to the same sink in 64 KiB reads, as the engine reads a body;
// neither fills a whole output buffer first. Exits non-zero when a 4 MiB or
// 40 MiB figure is over 2.0 times its baseline.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "limits.hpp"
#include "package_ranges.hpp"
#include "resource_scheme.hpp"
#include "zeft/writer.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace zeft;
using namespace zeft::runner;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoal = 2.0;
constexpr std::size_t kRead = 64 * 1024;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

// Text-like (words) or incompressible (noise).
std::vector<std::uint8_t> make_content(std::size_t size, bool text, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::mt19937 random(seed);
  const char* words[] = {"page ", "book ", "flip ", "light ", "shadow ", "spine ", "chapter ", "the "};
  for (std::size_t i = 0; i < size;) {
    if (text) {
      const char* w = words[random() % 8];
      for (std::size_t k = 0; w[k] != 0 && i < size; ++k) out[i++] = static_cast<std::uint8_t>(w[k]);
    } else {
      out[i++] = static_cast<std::uint8_t>(random());
    }
  }
  return out;
}

// Where every byte goes: 64 KiB reads into one reused buffer, as the engine
// reads a response body. Answers after the first byte through `first`.
struct Sink {
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kRead);
  std::uint64_t total = 0;
  std::uint8_t mix = 0;
  void take(std::span<const std::uint8_t> piece) {
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kRead);
      std::memcpy(buffer.data(), piece.data(), n);
      mix ^= buffer[n - 1];
      total += n;
      piece = piece.subspan(n);
    }
  }
};

// The baseline: a streaming decode of the zstd file, input read as zstd reads it.
void zstd_stream(const fs::path& path, ZSTD_DCtx* ctx, Sink& sink, double* first, Clock::time_point t0) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  std::vector<std::uint8_t> in(ZSTD_DStreamInSize());
  std::vector<std::uint8_t> out(ZSTD_DStreamOutSize());
  ZSTD_DCtx_reset(ctx, ZSTD_reset_session_only);
  while (true) {
    const ssize_t got = ::read(fd, in.data(), in.size());
    if (got < 0) std::abort();
    if (got == 0) break;
    ZSTD_inBuffer input{in.data(), static_cast<std::size_t>(got), 0};
    while (input.pos < input.size) {
      ZSTD_outBuffer output{out.data(), out.size(), 0};
      if (ZSTD_isError(ZSTD_decompressStream(ctx, &output, &input))) std::abort();
      if (output.pos != 0) {
        if (first != nullptr && sink.total == 0) *first = seconds_since(t0);
        sink.take({out.data(), output.pos});
      }
    }
  }
  ::close(fd);
}

// Ours: one request through the scheme, the body pulled piece by piece.
void serve(SharedCache& cache, const std::string& uri, Sink& sink, double* first, Clock::time_point t0) {
  auto r = handle_resource_request(cache, {"GET", uri, {}});
  if (r.status != 200) std::abort();
  if (!r.pull) {
    if (first != nullptr) *first = seconds_since(t0);
    sink.take({r.body.data(), r.body.size()});
    return;
  }
  while (true) {
    const auto piece = r.pull();
    if (!piece) std::abort();
    if (piece->empty()) break;
    if (first != nullptr && sink.total == 0) *first = seconds_since(t0);
    sink.take(*piece);
  }
}

// A fresh process writing the body to a pipe: seconds to its first byte and
// to its end.
std::pair<double, double> run_process(const std::vector<std::string>& argv) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  std::vector<char> buffer(kRead);
  double first = -1;
  while (true) {
    const ssize_t n = ::read(pipefd[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    if (first < 0) first = seconds_since(t0);
  }
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return {first, seconds_since(t0)};
}

// The process's own peak resident size (ru_maxrss would carry the parent's
// across the spawn).
long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The serving mode: the body of one resource to standard output; with a
// file name, the peak resident size is written there at the end.
int serve_main(const char* package_path, const char* name, const char* peak_file) {
  struct Peak {
    const char* file;
    ~Peak() {
      if (file != nullptr) std::ofstream(file) << own_peak_kib();
    }
  } peak{peak_file};
  auto package = open_package(package_path);
  if (!package) return 2;
  auto source = std::make_shared<PackageSource>(std::make_shared<const OpenPackage>(std::move(*package)));
  SharedCache cache(source, kDefaultCacheMiB * 1024u * 1024u);
  auto r = handle_resource_request(cache, {"GET", std::string("zeft://localhost/") + name, {}});
  auto put = [](std::span<const std::uint8_t> piece) {
    while (!piece.empty()) {
      const ssize_t n = ::write(1, piece.data(), std::min(piece.size(), kRead));
      if (n <= 0) std::exit(3);
      piece = piece.subspan(static_cast<std::size_t>(n));
    }
  };
  if (r.status != 200) return 4;
  if (!r.pull) {
    put({r.body.data(), r.body.size()});
    return 0;
  }
  while (true) {
    const auto piece = r.pull();
    if (!piece) return 5;
    if (piece->empty()) return 0;
    put(*piece);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--serve") {
    return serve_main(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
  }
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path dir = fs::temp_directory_path() / ("zeft-runner-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "book");
  std::ofstream(dir / "book" / "index.html") << "<!doctype html><title>bench</title>";
  struct Item {
    std::string name;
    std::size_t size;
    bool text;
    bool goal;
  };
  const std::vector<Item> items = {{"100k-text.bin", 100 * 1024, true, false},
                                   {"4m-text.bin", 4 << 20, true, true},
                                   {"4m-noise.bin", 4 << 20, false, true},
                                   {"40m-text.bin", 40 << 20, true, true},
                                   {"40m-noise.bin", 40 << 20, false, true}};
  std::uint32_t seed = 1;
  for (const auto& item : items) {
    const auto plain = make_content(item.size, item.text, seed++);
    std::ofstream(dir / "book" / item.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
    std::vector<char> packed(ZSTD_compressBound(plain.size()));
    const std::size_t c = ZSTD_compress(packed.data(), packed.size(), plain.data(), plain.size(), 8);
    std::ofstream(dir / (item.name + ".zst"), std::ios::binary).write(packed.data(), static_cast<std::streamsize>(c));
  }
  std::ofstream(dir / "stub", std::ios::binary) << "stub";
  PackOptions options{dir / "book", dir / "stub", dir / "book-program", "bench", "", std::nullopt, 800, 600};
  if (!pack_book(options)) {
    std::fprintf(stderr, "pack failed\n");
    return 1;
  }
  auto package = std::make_shared<const OpenPackage>(std::move(*open_package(dir / "book-program")));
  auto source = std::make_shared<PackageSource>(package);
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  const std::uint32_t default_budget = kDefaultCacheMiB * 1024u * 1024u;

  std::printf("load average %.2f; medians of alternating runs; ratios against a streaming zstd decode\n",
              load_average());
  std::printf("%-14s %-9s %10s %10s %7s %10s %10s %7s %6s\n", "resource", "where", "whole us", "zstd us", "ratio",
              "1st us", "zstd 1st", "ratio", "runs");
  bool missed = false;
  auto report = [&](const Item& item, const char* where, const std::vector<double>& ours,
                    const std::vector<double>& base, const std::vector<double>& ours_first,
                    const std::vector<double>& base_first) {
    const double whole = median(ours) / median(base);
    const double first = median(ours_first) / median(base_first);
    std::printf("%-14s %-9s %10.1f %10.1f %6.2fx %10.1f %10.1f %6.2fx %6zu%s\n", item.name.c_str(), where,
                median(ours) * 1e6, median(base) * 1e6, whole, median(ours_first) * 1e6, median(base_first) * 1e6,
                first, ours.size(), item.goal && (whole > kGoal || first > kGoal) ? "  over the goal" : "");
    if (item.goal && (whole > kGoal || first > kGoal)) missed = true;
  };

  for (const auto& item : items) {
    const std::string uri = "zeft://localhost/" + item.name;
    const fs::path zst = dir / (item.name + ".zst");
    // Warm loops in this process: a fresh cache per read (budget 0, and the
    // default budget, which also keeps the resource), the zstd baseline alike.
    for (const std::uint32_t budget : {0u, default_budget}) {
      std::vector<double> ours, base, ours_first, base_first;
      const auto until = Clock::now() + std::chrono::milliseconds(item.size > (1u << 20) ? 2000 : 500);
      while (ours.size() < 7 || (Clock::now() < until && ours.size() < 500)) {
        auto cache = std::make_unique<SharedCache>(source, budget);
        Sink a, b;
        double fa = 0, fb = 0;
        auto t0 = Clock::now();
        serve(*cache, uri, a, &fa, t0);
        ours.push_back(seconds_since(t0));
        ours_first.push_back(fa);
        t0 = Clock::now();
        zstd_stream(zst, dctx, b, &fb, t0);
        base.push_back(seconds_since(t0));
        base_first.push_back(fb);
        if (a.total != item.size || b.total != item.size) std::abort();
      }
      report(item, budget == 0 ? "loop" : "loop+kept", ours, base, ours_first, base_first);
    }
    // Fresh processes.
    std::vector<double> ours, base, ours_first, base_first;
    for (int i = 0; i < (item.size > (8u << 20) ? 9 : 15); ++i) {
      const auto [of, ow] = run_process({self.string(), "--serve", (dir / "book-program").string(), item.name});
      const auto [bf, bw] = run_process({"zstd", "-dcq", zst.string()});
      ours.push_back(ow);
      ours_first.push_back(of);
      base.push_back(bw);
      base_first.push_back(bf);
    }
    report(item, "process", ours, base, ours_first, base_first);
  }
  // Peak memory of a fresh process serving a 1 GiB resource (zeros, so the
  // package stays small) against one serving 4 MiB: a few chunks, whatever
  // the length.
  {
    const fs::path huge = dir / "huge";
    fs::create_directories(huge / "book");
    std::ofstream(huge / "book" / "index.html") << "<!doctype html><title>bench</title>";
    {
      std::ofstream out(huge / "book" / "1g.bin", std::ios::binary);
      const std::vector<char> zeros(1 << 20, 0);
      for (int i = 0; i < 1024; ++i) out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    PackOptions huge_options{huge / "book", dir / "stub", huge / "book-program", "bench", "", std::nullopt, 800, 600};
    if (!pack_book(huge_options)) std::abort();
    fs::remove(huge / "book" / "1g.bin");
    const std::string peak_file = (dir / "peak").string();
    auto peak_of = [&] {
      long kib = 0;
      std::ifstream(peak_file) >> kib;
      return kib;
    };
    (void)run_process({self.string(), "--serve", (dir / "book-program").string(), "4m-noise.bin", peak_file});
    const long small = peak_of();
    const auto [first, whole] =
        run_process({self.string(), "--serve", (huge / "book-program").string(), "1g.bin", peak_file});
    const long large = peak_of();
    std::printf(
        "peak memory serving 1 GiB: %ld KiB (package %.1f MB; serving 4 MiB: %ld KiB); %.2f s, first byte "
        "%.1f ms\n",
        large, static_cast<double>(fs::file_size(huge / "book-program")) / 1e6, small, whole, first * 1e3);
    if (large > small + 64 * 1024) {
      std::printf("goal missed: serving 1 GiB holds more than a few chunks\n");
      missed = true;
    }
  }
  std::printf("load average at the end %.2f\n", load_average());
  ZSTD_freeDCtx(dctx);
  fs::remove_all(dir);
  if (missed) std::printf("goal missed: some 4 MiB or 40 MiB figure is over %.1fx its baseline\n", kGoal);
  return missed ? 1 : 0;
}
