// Writes a synthetic book of 300 files (200 MiB) through the zeft_export_write
// command path as the studio runs it (argument text parsed as the shell hands
// it over, arguments extracted, body run) and the
// same bytes straight to disk, and prints both speeds and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <platform/paths.hpp>

#include "studio/base64/base64.hpp"
#include "studio/dispatcher/arguments_text.hpp"
#include "studio/dispatcher/command_table.hpp"
#include "studio/export/export_commands.hpp"
#include "studio/export/export_service.hpp"

namespace fs = std::filesystem;

namespace {

class NullContext : public studio::CommandContext {
 public:
  const std::string& caller_label() const override { return label_; }
  void emit_event(std::string_view, const studio::Json&) override {}
  void exit_app(int) override {}
  void allow_asset_path(const fs::path&) override {}

 private:
  std::string label_ = "main";
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes one set of files raw and through the command; answers false on a
// failed write.
bool run_set(const char* label, const std::vector<std::size_t>& sizes, const fs::path& work, std::mt19937_64& rng) {
  const int files = static_cast<int>(sizes.size());
  std::size_t total = 0;
  for (auto s : sizes) total += s;
  std::vector<std::string> paths, contents, messages;
  for (int i = 0; i < files; ++i) {
    std::string bytes(sizes[i], '\0');
    for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
      const auto v = rng();
      std::memcpy(bytes.data() + k, &v, 8);
    }
    paths.push_back("assets/page-images/page-" + std::to_string(i + 1) + ".webp");
    contents.push_back(std::move(bytes));
  }

  studio::exporting::ExportConfig config;
  config.staging_root = work / label / "staging";
  studio::exporting::ExportService service(config);
  studio::CommandRegistry registry;
  studio::exporting::bind_export_commands(registry, service);
  NullContext context;
  const auto& spec = *studio::find_command_spec("zeft_export_write");
  const auto& body = *registry.find("zeft_export_write");

  // Raw and command runs alternate, three of each, and the best of each
  // counts: a shared machine's disk speed wanders between runs.
  double raw_s = 1e9, cmd_s = 1e9, parse_s = 0, extract_s = 0, body_s = 0;
  for (int rep = 0; rep < 3; ++rep) {
    // Baseline: the same bytes written straight to new files.
    const fs::path raw_dir = work / label / ("raw-" + std::to_string(rep));
    fs::create_directories(raw_dir / "assets" / "page-images");
    // Both runs start with no dirty pages and end when their bytes are on
    // the disk (sync), so each measures disk writes and neither pays for
    // the other's write-back.
    ::sync();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < files; ++i) {
      std::FILE* f = std::fopen((raw_dir / paths[i]).c_str(), "wb");
      std::fwrite(contents[i].data(), 1, contents[i].size(), f);
      std::fclose(f);
    }
    ::sync();
    raw_s = std::min(raw_s, seconds_since(start));
    fs::remove_all(raw_dir);

    // The command path: argument text as the page sends it, into a new session.
    const std::string session = service.start("Bench Book")->get<std::string>();
    messages.clear();
    for (int i = 0; i < files; ++i) {
      messages.push_back(
          studio::Json{{"session", session}, {"path", paths[i]}, {"dataBase64", studio::base64::encode(contents[i])}}
              .dump());
    }
    ::sync();
    double p = 0, e = 0, b = 0;
    for (int i = 0; i < files; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      studio::Payload payload{studio::parse_arguments_text(messages[i])};
      p += seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      auto args = studio::extract_args(spec, std::move(payload));
      e += seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      auto r = body(*args, context);
      b += seconds_since(t0);
      if (!r) {
        std::fprintf(stderr, "write failed: %s\n", r.error().c_str());
        return false;
      }
    }
    // Until the bytes are on the disk, as for the raw run.
    auto t0 = std::chrono::steady_clock::now();
    ::sync();
    b += seconds_since(t0);
    if (p + e + b < cmd_s) cmd_s = p + e + b, parse_s = p, extract_s = e, body_s = b;
    (void)service.cancel(session);
  }

  const double mb = static_cast<double>(total) / 1e6;
  std::printf("== %s: files: %d, bytes: %zu\n", label, files, total);
  std::printf("raw disk write:      %8.1f MB/s (%.3f s)\n", mb / raw_s, raw_s);
  std::printf("zeft_export_write:   %8.1f MB/s (%.3f s)\n", mb / cmd_s, cmd_s);
  std::printf("ratio command/raw:   %8.3f\n", raw_s / cmd_s);
  std::printf(
      "  of which: argument text parsed %.3f s, arguments extracted %.3f s, body (decode + write + sync) %.3f s\n",
      parse_s, extract_s, body_s);
  std::printf("body alone:          %8.1f MB/s, ratio body/raw %.3f\n", mb / body_s, raw_s / body_s);
  return true;
}

}  // namespace

int main() {
  const auto work = platform::make_temp_dir("qv-export-bench-");
  if (!work) {
    std::fprintf(stderr, "no temp dir: %s\n", work.error().c_str());
    return 1;
  }
  std::mt19937_64 rng(42);

  // A book of 300 page images of varied sizes adding up to 200 MiB; random
  // bytes, as compressed images are.
  constexpr int kFiles = 300;
  constexpr std::size_t kTotal = 200u << 20;
  std::vector<std::size_t> book(kFiles);
  std::size_t sum = 0;
  for (auto& s : book) sum += (s = 1 + rng() % 1000);
  std::size_t assigned = 0;
  for (int i = 0; i < kFiles; ++i) {
    book[i] = i + 1 == kFiles ? kTotal - assigned : book[i] * kTotal / sum;
    assigned += book[i];
  }
  // Large files: 32 of 1 to 8 MiB.
  std::vector<std::size_t> large(32);
  for (auto& s : large) s = (1u << 20) + rng() % (7u << 20);

  const bool ok = run_set("book-300-files", book, *work, rng) && run_set("files-1-to-8-MiB", large, *work, rng);
  fs::remove_all(*work);
  return ok ? 0 : 1;
}
