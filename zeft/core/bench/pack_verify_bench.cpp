// Packs and verifies a generated book tree and compares, in the same run,
// against the command-line tools doing the comparable work:
//   pack   / `zstd -8 -T1` over the same files
//   verify / (`zstd -d` of those outputs + `sha256sum` of the files)
// and reports the peak memory of a pack (measured in a child process, so the
// figure holds the pack alone).
//
// Every figure is the best of several runs (the machine may be shared).
// Usage: zeft_core_bench [MiB of input, default 256] [runs, default 3]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "zeft/core.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

// Text that compresses like prose: words drawn from a vocabulary with skew.
void write_text(const fs::path& path, std::size_t size, Rng& rng) {
  static const char* words[] = {"the",   "book",  "page",    "turn",  "of",     "and",   "reader", "light",
                                "shelf", "story", "chapter", "night", "window", "quiet", "river",  "paper",
                                "a",     "in",    "was",     "with",  "her",    "his",   "long",   "morning"};
  std::string buf;
  buf.reserve(1 << 20);
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  while (written < size) {
    buf.clear();
    while (buf.size() < (1u << 20)) {
      const std::uint64_t r = rng.next();
      buf += words[(r % 24) * ((r >> 8) % 3 == 0 ? 1 : 0) + ((r >> 16) % 24) * ((r >> 8) % 3 != 0 ? 1 : 0)];
      buf += (r >> 32) % 17 == 0 ? ".\n" : " ";
      if ((r >> 40) % 97 == 0) buf += std::to_string(r % 1000);
    }
    const std::size_t n = std::min(buf.size(), size - written);
    out.write(buf.data(), static_cast<std::streamsize>(n));
    written += n;
  }
}

// Image-like data: entropy-coded bytes do not compress.
void write_noise(const fs::path& path, std::size_t size, Rng& rng) {
  std::vector<std::uint64_t> buf(1 << 17);
  std::ofstream out(path, std::ios::binary);
  std::size_t written = 0;
  while (written < size) {
    for (auto& v : buf) v = rng.next();
    const std::size_t n = std::min(buf.size() * 8, size - written);
    out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n));
    written += n;
  }
}

// A book tree: about 55% text (pages, scripts) and 45% page images. Names
// are unique across folders so the tools can write into one flat folder.
std::vector<fs::path> generate_book(const fs::path& root, std::size_t total) {
  Rng rng{0x9E3779B97F4A7C15ull};
  std::vector<fs::path> files;
  fs::create_directories(root / "assets" / "page-images");
  fs::create_directories(root / "assets" / "text");
  std::ofstream(root / "index.html") << "<!doctype html><title>bench</title>";
  files.push_back(root / "index.html");
  std::size_t made = 0;
  for (int i = 0; made < total; ++i) {
    const bool text = i % 2 == 0;
    const std::size_t size = text ? (1u << 20) * (1 + static_cast<std::size_t>(i % 7))
                                  : (300u << 10) * (1 + static_cast<std::size_t>(i % 9));
    const fs::path p = text ? root / "assets" / "text" / ("chapter-" + std::to_string(i) + ".txt")
                            : root / "assets" / "page-images" / ("page-" + std::to_string(i) + ".jpg");
    if (text) {
      write_text(p, size, rng);
    } else {
      write_noise(p, size, rng);
    }
    files.push_back(p);
    made += size;
  }
  return files;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double run_timed(const std::vector<std::string>& argv) {
  const auto t0 = Clock::now();
  auto r = platform::run_process(argv);
  const double s = seconds_since(t0);
  if (!r || r->exit_code != 0) {
    std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
  return s;
}

// Child mode: one pack, then its time and the process's peak memory.
int pack_child(const fs::path& input, const fs::path& runner, const fs::path& output) {
  zeft::PackOptions o;
  o.input_dir = input;
  o.runner_path = runner;
  o.output_path = output;
  o.title = "Bench";
  o.width = 1280;
  o.height = 800;
  const auto t0 = Clock::now();
  auto summary = zeft::pack_book(o);
  const double s = seconds_since(t0);
  if (!summary) {
    std::fprintf(stderr, "pack failed: %s\n", summary.error().message().c_str());
    return 1;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%.6f %ld\n", s, ru.ru_maxrss);
  return 0;
}

struct PackRun {
  double seconds;
  double peak_mib;
};

PackRun pack_in_child(const fs::path& self, const fs::path& input, const fs::path& runner, const fs::path& output) {
  auto r = platform::run_process({self.string(), "--pack-child", input.string(), runner.string(), output.string()});
  if (!r || r->exit_code != 0) {
    std::fprintf(stderr, "pack child failed: %s\n", r ? r->err.c_str() : r.error().c_str());
    std::exit(1);
  }
  double s = 0;
  long kib = 0;
  if (std::sscanf(r->out.c_str(), "%lf %ld", &s, &kib) != 2) std::exit(1);
  return {s, static_cast<double>(kib) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--pack-child") return pack_child(argv[2], argv[3], argv[4]);
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  auto best = [runs](auto measure) {
    double m = measure();
    for (int i = 1; i < runs; ++i) m = std::min(m, measure());
    return m;
  };

  auto work = platform::make_temp_dir("zeft-bench-");
  const fs::path dir = work ? *work : fs::temp_directory_path() / "zeft-bench";
  fs::create_directories(dir);
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path runner = self;  // any executable serves as the stub

  std::printf("generating %zu MiB book tree in %s\n", mib, dir.c_str());
  const fs::path small_root = dir / "small";
  const fs::path root = dir / "book";
  generate_book(small_root, (mib / 4) << 20);
  const std::vector<fs::path> files = generate_book(root, mib << 20);
  std::uintmax_t input_bytes = 0;
  for (const auto& f : files) input_bytes += fs::file_size(f);

  // Baselines: zstd -8 single-threaded over the same files, then decompression + hashing.
  const fs::path zdir = dir / "zst";
  const fs::path ddir = dir / "unzst";
  fs::create_directories(zdir);
  fs::create_directories(ddir);
  std::vector<std::string> zargv = {"zstd", "-8", "-T1", "-q", "-f", "--output-dir-flat", zdir.string()};
  std::vector<std::string> sha_argv = {"sha256sum"};
  for (const auto& f : files) {
    zargv.push_back(f.string());
    sha_argv.push_back(f.string());
  }
  const double zstd_s = best([&] { return run_timed(zargv); });
  std::vector<std::string> dargv = {"zstd", "-d", "-q", "-f", "--output-dir-flat", ddir.string()};
  for (const auto& e : fs::directory_iterator(zdir)) dargv.push_back(e.path().string());
  const double unzstd_s = best([&] { return run_timed(dargv); });
  const double sha_s = best([&] { return run_timed(sha_argv); });

  // Pack (in a child, for its peak memory), then verify here.
  const PackRun small = pack_in_child(self, small_root, runner, dir / "small-book");
  PackRun pack = pack_in_child(self, root, runner, dir / "book-program");
  for (int i = 1; i < runs; ++i) {
    const PackRun again = pack_in_child(self, root, runner, dir / "book-program");
    pack.seconds = std::min(pack.seconds, again.seconds);
    pack.peak_mib = std::max(pack.peak_mib, again.peak_mib);
  }
  const double verify_s = best([&] {
    const auto t0 = Clock::now();
    auto pkg = zeft::open_package(dir / "book-program");
    auto count = pkg ? zeft::verify_all_resources(*pkg)
                     : zeft::PackageResult<std::uint64_t>(std::unexpected(pkg.error()));
    const double s = seconds_since(t0);
    if (!count) {
      std::fprintf(stderr, "verify failed: %s\n", count.error().message().c_str());
      std::exit(1);
    }
    return s;
  });

  std::printf("input: %ju files, %.1f MiB; book program %.1f MiB\n", static_cast<std::uintmax_t>(files.size()),
              static_cast<double>(input_bytes) / (1 << 20),
              static_cast<double>(fs::file_size(dir / "book-program")) / (1 << 20));
  std::printf("pack    %.3f s   zstd -8 -T1 %.3f s              ratio %.3f  (goal <= 1.15)\n", pack.seconds,
              zstd_s, pack.seconds / zstd_s);
  std::printf("verify  %.3f s   zstd -d %.3f s + sha256sum %.3f s  ratio %.3f  (goal <= 1.30)\n", verify_s,
              unzstd_s, sha_s, verify_s / (unzstd_s + sha_s));
  std::printf("pack peak memory: %.1f MiB for %zu MiB input, %.1f MiB for %zu MiB input  (goal < 64, flat)\n",
              small.peak_mib, mib / 4, pack.peak_mib, mib);
  fs::remove_all(dir);
  return 0;
}
