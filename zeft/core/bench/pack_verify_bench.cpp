// Packs and verifies book trees and compares, in the same run, against the
// command-line tools doing the comparable work in one pipeline:
//   pack   / `tar -cf - D | zstd -8 -T1`
//   verify / `zstd -d -c D.tar.zst | openssl dgst -sha256` (the goal) and
//            `zstd -d -c D.tar.zst | sha256sum`
// Both sides are timed as whole processes: `zeft-packer pack` and
// `zeft-packer verify` (the program built beside this bench) against the
// pipelines, start-up, metadata and stub preparation included.
// Trees: a generated large-file tree (text + noise, about a hundred files), a
// generated real-tree shape (thousands of small documentation-like and
// font-like files), and optionally a directory given on the command line
// (copied into the work folder beside an index.html; /usr/share/doc unless
// --dir is given, "--dir none" for no real tree). Pack and verify each run
// in a child process so their peak memory is their own; the real-tree shape
// is measured at 6,000 files and at --files N more (default 50,000, 0 for
// none), so peak memory shows whether it grows with the file count. Runs
// alternate with their baseline; figures are medians, with the load average
// printed.
// Usage: zeft_core_bench [--dir D] [--files N] [MiB of the large tree, default 256] [runs, default 3]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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
    while (buf.size() < std::min<std::size_t>(1u << 20, size - written)) {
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

// The shape of a real documentation tree: thousands of files, most a few
// KiB of text (HTML, man pages, change logs), some larger, and about one in
// twelve a font-like file of mixed tables and noise. Sizes follow a skewed
// distribution with a mean near 40 KiB.
std::vector<fs::path> generate_many(const fs::path& root, std::size_t count, std::size_t mean_size) {
  Rng rng{0xD1B54A32D192ED03ull + count};
  std::vector<fs::path> files;
  fs::create_directories(root);
  std::ofstream(root / "index.html") << "<!doctype html><title>bench</title>";
  files.push_back(root / "index.html");
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path folder = root / ("pkg-" + std::to_string(i / 40)) / (i % 3 == 0 ? "html" : "doc");
    if (i % 40 == 0 || i % 40 == 1 || i % 40 == 2) fs::create_directories(folder);
    const std::uint64_t r = rng.next();
    // Mostly small, a long tail: 1/16 of the mean up to 8 times it.
    const std::size_t shift = r % 8;
    std::size_t size = (mean_size / 16) << (shift < 5 ? shift / 2 : shift - 2);
    size += static_cast<std::size_t>((r >> 8) % (size / 2 + 1));
    const bool font = (r >> 24) % 12 == 0;
    const fs::path p = folder / ("file-" + std::to_string(i) + (font ? ".ttf" : ".html"));
    if (font) {
      write_noise(p, size / 2, rng);
      std::ofstream(p, std::ios::binary | std::ios::app) << std::string(size / 2, 'F');
    } else {
      write_text(p, size, rng);
    }
    files.push_back(p);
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

// Child modes: one pack or one verify, then its time and the peak memory.
// The peak is the child's own (VmHWM of its memory map): ru_maxrss carries
// the parent's resident size across the spawn, which hid every figure below it.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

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
  // A refused pack still reports its peak (the refusal comes at the end).
  std::printf("%.6f %.3f %s\n", s, peak_mib(), summary ? "ok" : summary.error().message().c_str());
  return summary ? 0 : 2;
}

int verify_child(const fs::path& program) {
  const auto t0 = Clock::now();
  auto [pkg, verified] = zeft::open_and_verify(program);
  auto count = pkg ? verified : zeft::PackageResult<std::uint64_t>(std::unexpected(pkg.error()));
  const double s = seconds_since(t0);
  if (!count) {
    std::fprintf(stderr, "verify failed: %s\n", count.error().message().c_str());
    return 1;
  }
  std::printf("%.6f %.3f\n", s, peak_mib());
  return 0;
}

struct Run {
  double seconds;
  double peak_mib;
};

Run run_child(const std::vector<std::string>& argv, std::string* refusal = nullptr) {
  auto r = platform::run_process(argv);
  if (!r || (r->exit_code != 0 && !(refusal != nullptr && r->exit_code == 2))) {
    std::fprintf(stderr, "child failed: %s%s\n", r ? r->err.c_str() : r.error().c_str(), r ? r->out.c_str() : "");
    std::exit(1);
  }
  Run run{};
  if (std::sscanf(r->out.c_str(), "%lf %lf", &run.seconds, &run.peak_mib) != 2) std::exit(1);
  if (refusal != nullptr && r->exit_code == 2) {
    const auto text = r->out.find(' ', r->out.find(' ') + 1);
    *refusal = text == std::string::npos ? "refused" : r->out.substr(text + 1);
    while (!refusal->empty() && refusal->back() == '\n') refusal->pop_back();
  }
  return run;
}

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

struct TreeFigures {
  std::string name;
  std::size_t files = 0;
  double mib = 0;
  double pack = 0, tar_zstd = 0, verify = 0, unzstd_sha = 0, unzstd_openssl = 0;
  double pack_peak = 0, verify_peak = 0;
  std::string refused;  // the packer's refusal, when it refused the tree
};

// Paired, alternating runs of pack against tar | zstd and of verify against
// zstd -d | sha256sum over one tree.
TreeFigures measure_tree(const std::string& name, const fs::path& self, const fs::path& packer, const fs::path& root,
                         const fs::path& work, int runs) {
  TreeFigures t;
  t.name = name;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++t.files;
    t.mib += static_cast<double>(e.file_size()) / (1 << 20);
  }
  const fs::path program = work / (name + "-book");
  const fs::path archive = work / (name + ".tar.zst");
  const std::vector<std::string> pack_argv = {self.string(), "--pack-child", root.string(), self.string(),
                                              program.string()};
  const std::vector<std::string> verify_argv = {self.string(), "--verify-child", program.string()};
  // Fixed scripts; the paths go in as arguments, never into the script text.
  const std::vector<std::string> tar_argv = {
      "bash", "-c", "tar -cf - -C \"$1\" . | zstd -8 -T1 -q -f -o \"$2\"", "tar-zstd", root.string(), archive.string()};
  const std::vector<std::string> unzstd_argv = {"bash", "-c", "zstd -d -c -q \"$1\" | sha256sum > /dev/null",
                                                "zstd-sha", archive.string()};
  const std::vector<std::string> openssl_argv = {
      "bash", "-c", "zstd -d -c -q \"$1\" | openssl dgst -sha256 > /dev/null", "zstd-openssl", archive.string()};
  // The timed runs: the packer program as a user runs it.
  const std::vector<std::string> packer_pack = {packer.string(), "pack",        "--input",  root.string(),
                                                "--runner",      self.string(), "--output", program.string()};
  const std::vector<std::string> packer_verify = {packer.string(), "verify", "--book", program.string()};
  std::vector<double> pack, tar, verify, unzstd, openssl;
  // One run in the measuring child for the peak memory (and a refusal).
  t.pack_peak = run_child(pack_argv, &t.refused).peak_mib;
  for (int i = 0; i < runs && t.refused.empty(); ++i) {
    const bool ours_first = i % 2 == 0;
    if (ours_first) pack.push_back(run_timed(packer_pack));
    tar.push_back(run_timed(tar_argv));
    if (!ours_first) pack.push_back(run_timed(packer_pack));
  }
  if (pack.empty()) pack.push_back(0);
  if (t.refused.empty()) t.verify_peak = run_child(verify_argv).peak_mib;
  for (int i = 0; i < runs && t.refused.empty(); ++i) {
    const bool ours_first = i % 2 == 0;
    if (ours_first) verify.push_back(run_timed(packer_verify));
    openssl.push_back(run_timed(openssl_argv));
    unzstd.push_back(run_timed(unzstd_argv));
    if (!ours_first) verify.push_back(run_timed(packer_verify));
  }
  t.pack = median(pack);
  t.tar_zstd = median(tar);
  t.verify = verify.empty() ? 0 : median(verify);
  t.unzstd_sha = unzstd.empty() ? 0 : median(unzstd);
  t.unzstd_openssl = openssl.empty() ? 0 : median(openssl);
  fs::remove(program);
  fs::remove(archive);
  return t;
}

// Prints the tree's figures; false when a goal is missed.
bool print_tree(const TreeFigures& t) {
  std::printf("%s: %zu files, %.1f MiB\n", t.name.c_str(), t.files, t.mib);
  std::printf("  pack    %.3f s  tar | zstd -8 -T1       %.3f s  ratio %.3f (goal <= 0.9)  peak %.1f MiB (goal < 40)\n",
              t.pack, t.tar_zstd, t.pack / t.tar_zstd, t.pack_peak);
  if (!t.refused.empty()) {
    std::printf("  the pack was refused at its end: %s\n", t.refused.c_str());
    return false;
  }
  std::printf("  verify  %.3f s  zstd -d -c | openssl   %.3f s  ratio %.3f (goal <= 1.0)  peak %.1f MiB (goal < 24)\n",
              t.verify, t.unzstd_openssl, t.verify / t.unzstd_openssl, t.verify_peak);
  std::printf("          zstd -d -c | sha256sum  %.3f s  ratio %.3f\n", t.unzstd_sha, t.verify / t.unzstd_sha);
  return t.pack / t.tar_zstd <= 0.9 && t.pack_peak < 40 && t.verify / t.unzstd_openssl <= 1.0 && t.verify_peak < 24;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The children run as zeft-packer does, with its allocator setting.
  if (argc == 5 && std::string(argv[1]) == "--pack-child") {
    platform::return_large_blocks_promptly();
    return pack_child(argv[2], argv[3], argv[4]);
  }
  if (argc == 3 && std::string(argv[1]) == "--verify-child") {
    platform::return_large_blocks_promptly();
    return verify_child(argv[2]);
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<fs::path> user_dir;
  if (fs::is_directory("/usr/share/doc")) user_dir = fs::path("/usr/share/doc");
  std::size_t wide_files = 50000;
  while (args.size() >= 2 && (args[0] == "--dir" || args[0] == "--files")) {
    if (args[0] == "--dir") {
      user_dir = args[1] == "none" ? std::nullopt : std::optional<fs::path>(fs::absolute(args[1]));
    } else {
      wide_files = std::strtoul(args[1].c_str(), nullptr, 10);
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  const std::size_t mib = !args.empty() ? std::strtoul(args[0].c_str(), nullptr, 10) : 256;
  const int runs = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 3;

  auto made = platform::make_temp_dir("zeft-bench-");
  const fs::path dir = made ? *made : fs::temp_directory_path() / "zeft-bench";
  fs::create_directories(dir);
  const fs::path self = fs::canonical("/proc/self/exe");
  // The packer program of the same build.
  const fs::path packer = self.parent_path().parent_path().parent_path() / "packer" / "zeft-packer";
  if (!fs::exists(packer)) {
    std::fprintf(stderr, "no packer program at %s\n", packer.c_str());
    return 1;
  }

  std::printf("generating trees in %s\n", dir.c_str());
  generate_book(dir / "large", mib << 20);
  generate_many(dir / "many", 6000, 40 << 10);
  // Smaller files, so the wide tree stays near the size of the others.
  const std::string wide_name = "many-" + std::to_string(wide_files);
  if (wide_files != 0) generate_many(dir / wide_name, wide_files, 4 << 10);
  if (user_dir) {
    // A copy of its regular files, so the tree has the entry page a book needs.
    std::error_code ec;
    std::size_t copied = 0;
    for (auto it = fs::recursive_directory_iterator(*user_dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      const fs::path to = dir / "given" / fs::relative(it->path(), *user_dir, ec);
      fs::create_directories(to.parent_path(), ec);
      if (fs::copy_file(it->path(), to, ec)) ++copied;
    }
    std::ofstream(dir / "given" / "index.html", std::ios::app) << "";
    std::printf("copied %zu files of %s\n", copied, user_dir->c_str());
  }

  std::vector<TreeFigures> trees;
  trees.push_back(measure_tree("large", self, packer, dir / "large", dir, runs));
  trees.push_back(measure_tree("many", self, packer, dir / "many", dir, runs));
  if (wide_files != 0) trees.push_back(measure_tree(wide_name, self, packer, dir / wide_name, dir, runs));
  if (user_dir) trees.push_back(measure_tree("given", self, packer, dir / "given", dir, runs));

  std::printf("load average %.2f; medians of %d alternating runs\n", load_average(), runs);
  bool met = true;
  for (const auto& t : trees) met = print_tree(t) && met;
  fs::remove_all(dir);
  if (!met) std::printf("a goal was missed\n");
  return met ? 0 : 1;
}
