// Writes a synthetic book of 300 files (200 MiB) through the zeft_export_write
// command path (argument text parsed, arguments extracted, body run) and the
// same bytes straight to disk, and prints both speeds and their ratio.
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <platform/paths.hpp>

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

std::string base64(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += a[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += a[v >> 18], out += a[(v >> 12) & 63], out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += a[v >> 18], out += a[(v >> 12) & 63], out += a[(v >> 6) & 63], out += '=';
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    constexpr int kFiles = 300;
    constexpr std::size_t kTotal = 200u << 20;
    const auto work = platform::make_temp_dir("qv-export-bench-");
    if (!work) {
        std::fprintf(stderr, "no temp dir: %s\n", work.error().c_str());
        return 1;
    }

    // Page images of varied sizes adding up to 200 MiB; random bytes, as
    // compressed images are.
    std::mt19937_64 rng(42);
    std::vector<std::size_t> sizes(kFiles);
    std::size_t sum = 0;
    for (auto& s : sizes) sum += (s = 1 + rng() % 1000);
    std::size_t assigned = 0;
    for (int i = 0; i < kFiles; ++i) {
        sizes[i] = i + 1 == kFiles ? kTotal - assigned : sizes[i] * kTotal / sum;
        assigned += sizes[i];
    }
    std::vector<std::string> paths, contents, messages;
    for (int i = 0; i < kFiles; ++i) {
        std::string bytes(sizes[i], '\0');
        for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
            const auto v = rng();
            std::memcpy(bytes.data() + k, &v, 8);
        }
        paths.push_back("assets/page-images/page-" + std::to_string(i + 1) + ".webp");
        contents.push_back(std::move(bytes));
    }

    // Baseline: the same bytes written straight to files.
    const fs::path raw_dir = *work / "raw";
    fs::create_directories(raw_dir / "assets" / "page-images");
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i) {
        std::FILE* f = std::fopen((raw_dir / paths[i]).c_str(), "wb");
        std::fwrite(contents[i].data(), 1, contents[i].size(), f);
        std::fclose(f);
    }
    const double raw_s = seconds_since(start);

    // The command path: argument text as the page sends it.
    studio::exporting::ExportConfig config;
    config.staging_root = *work / "staging";
    studio::exporting::ExportService service(config);
    studio::CommandRegistry registry;
    studio::exporting::bind_export_commands(registry, service);
    NullContext context;
    const std::string session = service.start("Bench Book")->get<std::string>();
    for (int i = 0; i < kFiles; ++i) {
        messages.push_back(studio::Json{{"session", session}, {"path", paths[i]}, {"dataBase64", base64(contents[i])}}.dump());
    }
    const auto& spec = *studio::find_command_spec("zeft_export_write");
    const auto& body = *registry.find("zeft_export_write");
    double parse_s = 0, extract_s = 0, body_s = 0;
    for (int i = 0; i < kFiles; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        studio::Payload payload{studio::Json::parse(messages[i])};
        parse_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        auto args = studio::extract_args(spec, payload);
        extract_s += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        auto r = body(*args, context);
        body_s += seconds_since(t0);
        if (!r) {
            std::fprintf(stderr, "write failed: %s\n", r.error().c_str());
            return 1;
        }
    }
    const double cmd_s = parse_s + extract_s + body_s;

    const double mb = static_cast<double>(kTotal) / 1e6;
    std::printf("files: %d, bytes: %zu (200 MiB)\n", kFiles, kTotal);
    std::printf("raw disk write:      %8.1f MB/s (%.3f s)\n", mb / raw_s, raw_s);
    std::printf("zeft_export_write:   %8.1f MB/s (%.3f s)\n", mb / cmd_s, cmd_s);
    std::printf("ratio command/raw:   %8.3f\n", raw_s / cmd_s);
    std::printf("  of which: argument text parsed %.3f s, arguments extracted %.3f s, body (decode + write) %.3f s\n",
                parse_s, extract_s, body_s);
    std::printf("body alone:          %8.1f MB/s, ratio body/raw %.3f\n", mb / body_s, raw_s / body_s);
    (void)service.cancel(session);
    fs::remove_all(*work);
    return 0;
}
