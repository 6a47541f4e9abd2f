// Cold and warm reads through the reader stub's resource scheme, with the
// default cache budget and with caching off (budget 0), against baselines
// measured in the same run: pread plus zstd decompression of the same bytes
// (cold reads and ranges) and a memory copy (warm hits). Cold means a fresh
// cache, so with the default budget the read also fills the cache; warm means
// the same request again on that cache (with budget 0 it decrypts again).
#include <fcntl.h>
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

namespace fs = std::filesystem;
using namespace zeft;
using namespace zeft::runner;

namespace {

using Clock = std::chrono::steady_clock;

// Median seconds per call over enough repetitions to fill about 0.3 s.
double time_it(const std::function<void()>& fn) {
  fn();
  std::vector<double> samples;
  const auto budget = Clock::now() + std::chrono::milliseconds(300);
  while (samples.size() < 5 || (Clock::now() < budget && samples.size() < 2000)) {
    const auto t0 = Clock::now();
    fn();
    samples.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Half text-like, half noise, so compression does real work both ways.
std::vector<std::uint8_t> make_content(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::mt19937 random(seed);
  const char* words[] = {"page ", "book ", "flip ", "light ", "shadow ", "spine "};
  for (std::size_t i = 0; i < size;) {
    if ((i / 4096) % 2 == 0) {
      const char* w = words[random() % 6];
      for (std::size_t k = 0; w[k] != 0 && i < size; ++k) out[i++] = static_cast<std::uint8_t>(w[k]);
    } else {
      out[i++] = static_cast<std::uint8_t>(random());
    }
  }
  return out;
}

struct Baseline {
  int fd = -1;
  std::vector<std::pair<std::uint64_t, std::size_t>> chunks;  // offset, compressed size
  std::vector<std::size_t> plain_sizes;
};

Baseline write_baseline(const fs::path& path, const std::vector<std::uint8_t>& plain) {
  Baseline b;
  std::ofstream out(path, std::ios::binary);
  std::uint64_t offset = 0;
  for (std::size_t at = 0; at < plain.size() || at == 0; at += kChunkSize) {
    const std::size_t n = std::min(kChunkSize, plain.size() - at);
    std::vector<char> packed(ZSTD_compressBound(n));
    const std::size_t c = ZSTD_compress(packed.data(), packed.size(), plain.data() + at, n, 8);
    out.write(packed.data(), static_cast<std::streamsize>(c));
    b.chunks.emplace_back(offset, c);
    b.plain_sizes.push_back(n);
    offset += c;
    if (plain.empty()) break;
  }
  out.close();
  b.fd = ::open(path.c_str(), O_RDONLY);
  return b;
}

// pread + zstd -d of chunks [first, last] into `out`.
void baseline_read(const Baseline& b, std::size_t first, std::size_t last, std::vector<std::uint8_t>& out,
                   ZSTD_DCtx* ctx) {
  std::size_t total = 0;
  for (std::size_t i = first; i <= last; ++i) total += b.plain_sizes[i];
  out.resize(total);
  std::vector<std::uint8_t> packed;
  std::size_t at = 0;
  for (std::size_t i = first; i <= last; ++i) {
    packed.resize(b.chunks[i].second);
    if (::pread(b.fd, packed.data(), packed.size(), static_cast<off_t>(b.chunks[i].first)) < 0) std::abort();
    at += ZSTD_decompressDCtx(ctx, out.data() + at, out.size() - at, packed.data(), packed.size());
  }
}

double sample(const std::function<void()>& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The one-minute load average: on a shared machine it says how far the
// medians can be trusted (8 cores and a load of 20 make every thread wait).
double load_average() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

// The whole body as the page gets it: a streamed answer is filled here.
ResourceResponse serve(SharedCache& cache, const std::string& uri,
                       std::uint64_t stream_from = zeft::runner::kStreamFrom) {
  auto r = handle_resource_request(cache, {"GET", uri, {}}, stream_from);
  if (r.fill && !r.fill([](std::size_t) { return true; })) std::abort();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // Names given on the command line (e.g. 1k.bin) limit the table to those resources.
  const std::vector<std::string> only(argv + 1, argv + argc);
  const fs::path dir = fs::temp_directory_path() / ("zeft-runner-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir / "book");
  std::ofstream(dir / "book" / "index.html") << "<!doctype html><title>bench</title>";
  struct Item {
    const char* name;
    std::size_t size;
    std::vector<std::uint8_t> plain;
    Baseline base;
  };
  std::vector<Item> items = {{"1k.bin", 1024, {}, {}},
                             {"100k.bin", 100 * 1024, {}, {}},
                             {"4m.bin", 4 * 1024 * 1024, {}, {}},
                             {"40m.bin", 40 * 1024 * 1024, {}, {}}};
  std::uint32_t seed = 1;
  for (auto& item : items) {
    item.plain = make_content(item.size, seed++);
    std::ofstream(dir / "book" / item.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(item.plain.data()), static_cast<std::streamsize>(item.plain.size()));
    item.base = write_baseline(dir / (std::string(item.name) + ".zst"), item.plain);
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

  std::printf("load average %.2f; medians of alternating runs, times in microseconds\n", load_average());
  // The best samples' ratio shows the read's own critical path: on a busy
  // machine the medians also measure how long its threads wait for a core.
  std::printf("%-10s %-8s %12s %12s %7s %12s %12s %7s %7s %6s\n", "resource", "budget", "cold", "pread+zstd", "ratio",
              "warm", "memcpy", "ratio", "best", "pairs");
  const std::uint32_t default_budget = kDefaultCacheMiB * 1024u * 1024u;
  for (auto& item : items) {
    if (!only.empty() && std::find(only.begin(), only.end(), item.name) == only.end()) continue;
    const std::string uri = std::string("zeft://localhost/") + item.name;
    for (const std::uint32_t budget : {default_budget, 0u}) {
      // Interleaved: one sample of each per round, so load weighs on all alike.
      std::vector<double> cold_s, base_s, warm_s, copy_s;
      SharedCache warm_cache(source, budget);
      serve(warm_cache, uri);
      const auto budget_end = Clock::now() + std::chrono::milliseconds(item.size > (1u << 20) ? 1500 : 400);
      while (cold_s.size() < 5 || (Clock::now() < budget_end && cold_s.size() < 2000)) {
        {
          // A fresh cache, so this read decrypts; made and dropped outside the timing.
          auto cache = std::make_unique<SharedCache>(source, budget);
          cold_s.push_back(sample([&] {
            auto r = serve(*cache, uri);
            if (r.body.size() != item.size) std::abort();
          }));
        }
        // A fresh output buffer per read, as the scheme must hand the engine one.
        base_s.push_back(sample([&] {
          std::vector<std::uint8_t> out;
          baseline_read(item.base, 0, item.base.chunks.size() - 1, out, dctx);
        }));
        warm_s.push_back(sample([&] {
          auto r = serve(warm_cache, uri);
          if (r.body.size() != item.size) std::abort();
        }));
        copy_s.push_back(sample([&] {
          std::vector<std::uint8_t> dup(item.plain.size());
          std::memcpy(dup.data(), item.plain.data(), item.plain.size());
          if (dup.size() != item.size) std::abort();
        }));
      }
      const double cold = median(cold_s), base_cold = median(base_s), warm = median(warm_s), copy = median(copy_s);
      std::printf("%-10s %-8s %12.1f %12.1f %6.2fx %12.1f %12.1f %6.2fx %6.2fx %6zu\n", item.name,
                  budget == 0 ? "0" : "default", cold * 1e6, base_cold * 1e6, cold / base_cold, warm * 1e6, copy * 1e6,
                  warm / copy, best(cold_s) / best(base_s), cold_s.size());
    }
  }

  // Time to the first byte of the 40 MiB resource on a cold read: the answer
  // comes after its first checked chunk, where a whole read must end first.
  const Item& large = items.back();
  if (!only.empty()) {
    std::printf("load average at the end %.2f\n", load_average());
    fs::remove_all(dir);
    return 0;
  }
  {
    std::vector<double> first_s, whole_s;
    const auto until = Clock::now() + std::chrono::milliseconds(1500);
    while (first_s.size() < 5 || (Clock::now() < until && first_s.size() < 200)) {
      auto cache = std::make_unique<SharedCache>(source, 0);
      std::function<bool(const std::function<bool(std::size_t)>&)> rest;
      first_s.push_back(sample([&] {
        auto r = handle_resource_request(*cache, {"GET", "zeft://localhost/40m.bin", {}});
        if (r.ready == 0 || !r.fill) std::abort();
        rest = std::move(r.fill);
      }));
      if (!rest([](std::size_t) { return true; })) std::abort();
      whole_s.push_back(sample([&] {
        auto r = handle_resource_request(*cache, {"GET", "zeft://localhost/40m.bin", {}}, UINT64_MAX);
        if (r.body.size() != large.size) std::abort();
      }));
    }
    std::printf("%-10s %12.1f %12.1f %6.2fx %6.2fx   (40m.bin first byte: streamed against a whole read; best)\n",
                "first byte", median(first_s) * 1e6, median(whole_s) * 1e6, median(first_s) / median(whole_s),
                best(first_s) / best(whole_s));
  }

  // 64 KiB ranges at random places of the 40 MiB resource, never cached.
  std::mt19937_64 random(7);
  std::vector<std::uint64_t> starts(64);
  for (auto& s : starts) s = random() % (large.size - 65536);
  std::size_t next = 0;
  SharedCache range_cache(source, 0);
  const double ranged = time_it([&] {
    const std::uint64_t s = starts[next++ % starts.size()];
    auto r = handle_resource_request(range_cache,
                                     {"GET",
                                      "zeft://localhost/40m.bin",
                                      {{"range", "bytes=" + std::to_string(s) + "-" + std::to_string(s + 65535)}}});
    if (r.status != 206) std::abort();
  });
  next = 0;
  const double base_ranged = time_it([&] {
    std::vector<std::uint8_t> out;
    const std::uint64_t s = starts[next++ % starts.size()];
    baseline_read(large.base, s / kChunkSize, (s + 65535) / kChunkSize, out, dctx);
  });
  std::printf("%-10s %14.1f %14.1f %7.2fx   (64 KiB ranges of 40m.bin against pread+zstd of the covering chunks)\n",
              "ranges", ranged * 1e6, base_ranged * 1e6, ranged / base_ranged);
  std::printf("load average at the end %.2f\n", load_average());
  ZSTD_freeDCtx(dctx);
  for (auto& item : items) ::close(item.base.fd);
  fs::remove_all(dir);
  return 0;
}
