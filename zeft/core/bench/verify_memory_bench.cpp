// Peak memory of `verify` (open_package + verify_all_resources) on hostile
// packages and on an honest 1 GiB book, each verified in a child process of
// this program so that the figure holds the verify alone. The baseline is the
// same verify of a small honest book in the same run.
// Usage: zeft_verify_memory_bench [MiB of the honest book, default 1024]
#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "zeft/core.hpp"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace zeft;

namespace {

// Runs in the spawned process and prints milliseconds, peak KiB and the outcome on one line, which
// main reads back in that order. A rejected package is an expected outcome here, so its message
// goes into the line and the exit code stays 0.
int child(const fs::path& book) {
  const auto start = std::chrono::steady_clock::now();
  std::string result;
  auto package = open_package(book);
  if (!package) {
    result = package.error().message();
  } else {
    auto count = verify_all_resources(*package);
    result = count ? "verified " + std::to_string(*count) + " resources" : count.error().message();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // VmHWM belongs to this program's own memory map (getrusage would also
  // count the parent's pages shared until exec).
  long hwm_kib = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives this figure in KiB; atol skips the padding after the six-character label
    // and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) hwm_kib = std::atol(line.c_str() + 6);
  }
  std::printf("%.0f %ld %s\n", ms, hwm_kib, result.c_str());
  return 0;
}

// zstd frame of `n` zero bytes made in pieces (never held whole).
Bytes zero_frame(std::uint64_t n) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 19);
  // With the size pledged, zstd records it in the frame header, so a reader meets the declared n
  // before it decodes anything.
  ZSTD_CCtx_setPledgedSrcSize(c, n);
  Bytes zeros(1 << 20, 0), out, buf(ZSTD_CStreamOutSize());
  for (std::uint64_t done = 0; done <= n;) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(zeros.size(), n - done));
    const bool last = done + take == n;
    ZSTD_inBuffer in{zeros.data(), take, 0};
    std::size_t left;
    // For the last piece the call returns how much is still to be flushed, so the loop runs until
    // that is 0. For earlier pieces it is enough that the input has been consumed, since the
    // encoder may hold output back.
    do {
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      left = ZSTD_compressStream2(c, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
      out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(o.pos));
    } while (last ? left != 0 : in.pos < in.size);
    done += take;
    if (last) break;
  }
  ZSTD_freeCCtx(c);
  return out;
}

// A package assembled by hand, as a hostile writer would.
struct Forged {
  PackageId id{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ContentKey key{};
  Nonce nonce{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  Bytes data;
  Manifest manifest;
  explicit Forged(std::uint16_t version) {
    key.fill(3);
    manifest.format_version = version;
    manifest.package_id = id;
    manifest.metadata = {"Bomb", "", 1280, 800, std::nullopt};
    manifest.entry_path = "index.html";
  }
  // Ids count up from 1 in the order of the calls, and the offset is the current end of data, so a
  // file's bytes must be appended after its own add. The returned reference points into
  // manifest.files and may dangle after the next add.
  FileRecord& add(const std::string& path) {
    FileRecord f;
    f.id = manifest.files.size() + 1;
    f.path = path;
    f.mime = "application/octet-stream";
    f.offset = data.size();
    manifest.files.push_back(f);
    return manifest.files.back();
  }
  // Seals the payload and appends it to data. len is recorded as given and never compared with the
  // payload, which is what lets a case declare far more than it stores. The associated data binds
  // the package id, file id and index, so a chunk opens only in the place it was sealed for.
  ChunkRecord chunk(const FileRecord& f, std::uint64_t index, const Bytes& payload, bool compressed,
                    std::uint32_t len) {
    ChunkRecord c;
    c.offset = data.size();
    c.compressed = compressed;
    c.original_len = len;
    c.nonce = nonce;
    auto sealed = crypto::aes_gcm_seal(key, nonce, chunk_aad(id, f.id, index), payload);
    c.encrypted_len = sealed->size();
    data.insert(data.end(), sealed->begin(), sealed->end());
    return c;
  }
  void index_page() {
    const Bytes page{'<', 'p', '>'};
    FileRecord& f = add("index.html");
    f.original_len = page.size();
    f.hash = crypto::sha256(page);
    f.chunks.push_back(chunk(f, 0, page, false, 3));
  }
  // Lays the package out as a 4-byte stub, data, nonce plus sealed manifest, then the footer. File
  // and chunk offsets count from the start of data, and data_offset places that start in the file.
  void write(const fs::path& path, const Bytes& extra_json = {}) const {
    Bytes out{'s', 't', 'u', 'b'};
    PackageFooter footer;
    footer.version = manifest.format_version;
    footer.footer_len = kFooterLen;
    footer.data_offset = out.size();
    out.insert(out.end(), data.begin(), data.end());
    footer.data_len = data.size();
    footer.manifest_offset = out.size();
    footer.package_id = id;
    footer.key_nonce = nonce;
    footer.wrapped_key = *wrap_content_key(id, nonce, key);
    Bytes json = *serialize_manifest(manifest);
    if (!extra_json.empty()) {
      // extra_json takes the place of the closing brace, so it must begin with a comma and leave
      // the object open.
      json.pop_back();  // the closing brace
      json.insert(json.end(), extra_json.begin(), extra_json.end());
      json.push_back('}');
    }
    // Hashed after the extra JSON is spliced in, so hash and seal cover the same bytes and the
    // manifest stays consistent with its footer.
    footer.manifest_hash = crypto::sha256(json);
    auto sealed = crypto::aes_gcm_seal(key, nonce, manifest_aad(), json);
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), sealed->begin(), sealed->end());
    footer.manifest_len = kNonceLen + sealed->size();
    const auto f = encode_footer(footer);
    out.insert(out.end(), f.begin(), f.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  }
};

constexpr std::uint64_t kGiB = 1ull << 30;

// The payload is a real frame that expands to the declared 1 GiB, so the declared length is true
// although the stored bytes are few.
void one_gib_chunk(const fs::path& path) {
  Forged p(2);
  p.index_page();
  const Bytes frame = zero_frame(kGiB);
  FileRecord& f = p.add("bomb.bin");
  f.original_len = kGiB;
  f.chunks.push_back(p.chunk(f, 0, frame, true, static_cast<std::uint32_t>(kGiB)));
  p.write(path);
}

void many_4gib_chunks(const fs::path& path) {
  Forged p(2);
  p.index_page();
  FileRecord& f = p.add("bomb.bin");
  // One sealed chunk of 64 bytes is listed 300 times. Each record claims 4,294,967,295 bytes, so
  // the file declares 1,288,490,188,500 in total while data grows by one chunk only.
  const ChunkRecord c = p.chunk(f, 0, Bytes(64, 1), false, 0xFFFFFFFFu);
  for (int i = 0; i < 300; ++i) f.chunks.push_back(c);
  f.original_len = 300ull * 0xFFFFFFFFu;
  p.write(path);
}

// Format 1 seals each file as a single block, with the nonce, length and compressed flag on the
// file record instead of on chunks. The literal ids 1 and 2 passed to file_aad must match the
// order of the add calls.
void format1_block(const fs::path& path) {
  Forged p(1);
  const Bytes page{'<', 'p', '>'};
  FileRecord& index = p.add("index.html");
  index.original_len = 3;
  index.hash = crypto::sha256(page);
  index.nonce = p.nonce;
  auto s1 = crypto::aes_gcm_seal(p.key, p.nonce, file_aad(p.id, 1), page);
  index.encrypted_len = s1->size();
  p.data.insert(p.data.end(), s1->begin(), s1->end());
  const Bytes frame = zero_frame(kGiB);
  FileRecord& f = p.add("bomb.bin");
  f.offset = p.data.size();
  f.original_len = kGiB;
  f.compressed = true;
  f.nonce = p.nonce;
  auto s2 = crypto::aes_gcm_seal(p.key, p.nonce, file_aad(p.id, 2), frame);
  f.encrypted_len = s2->size();
  p.data.insert(p.data.end(), s2->begin(), s2->end());
  p.write(path);
}

// Adds one long string under an extra key, so the manifest itself is what grows: it is hashed,
// sealed and stored with the padding inside.
void ignored_key(const fs::path& path, std::size_t bytes) {
  Forged p(2);
  p.index_page();
  std::string extra = ",\"ignored\":\"" + std::string(bytes, 'x') + "\"";
  p.write(path, Bytes(extra.begin(), extra.end()));
}

// Writes a source folder of an entry page and one media file of exactly the given size, then packs
// it with the library's own packer. The runner stub sits beside dir, so both honest cases write
// the same one.
void honest(const fs::path& path, const fs::path& dir, std::uint64_t bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / "index.html") << "<html>book</html>";
  // Page-like content: compressible text mixed with noise.
  std::ofstream out(dir / "media.bin", std::ios::binary);
  Bytes block(1 << 20);
  std::uint64_t s = 0x9E3779B97F4A7C15ull;
  for (std::uint64_t done = 0; done < bytes; done += block.size()) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      s ^= s << 13, s ^= s >> 7, s ^= s << 17;
      // One byte in three is random and the others follow the alphabet by position, so the block
      // compresses only in part.
      block[i] = i % 3 == 0 ? static_cast<std::uint8_t>(s) : static_cast<std::uint8_t>('a' + i % 26);
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), bytes - done)));
  }
  // Closing flushes the stream; without it pack_book could read a media file that lacks its tail.
  out.close();
  std::ofstream(dir.parent_path() / "runner") << "runner stub";
  PackOptions options;
  options.input_dir = dir;
  options.runner_path = dir.parent_path() / "runner";
  options.output_path = path;
  options.title = "Honest";
  options.width = 1280;
  options.height = 800;
  if (!pack_book(options)) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  // The program starts itself again with this flag, so it must be handled before the first
  // argument is read as a size.
  if (argc == 3 && std::string(argv[1]) == "--verify") return child(argv[2]);
  const std::uint64_t honest_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  auto work = platform::make_temp_dir("zeft-verify-bench-");
  if (!work) return 1;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  // The first case must stay the small honest book, because the ratios of all the rows are divided
  // by its peak.
  const std::vector<Case> cases = {
      {"small honest book (baseline)", [&](const fs::path& p) { honest(p, *work / "small", 1 << 20); }},
      {"one chunk declaring 1 GiB (zstd bomb)", one_gib_chunk},
      {"300 chunks declaring 4 GiB each", many_4gib_chunks},
      {"format-1 block declaring 1 GiB", format1_block},
      {"50 MB under an ignored manifest key", [](const fs::path& p) { ignored_key(p, 50'000'000); }},
      {"15 MB under an ignored manifest key", [](const fs::path& p) { ignored_key(p, 15'000'000); }},
      {"honest " + std::to_string(honest_mib) + " MiB book",
       [&](const fs::path& p) { honest(p, *work / "big", honest_mib << 20); }},
  };
  std::printf("%-40s %10s %9s %8s %7s  %s\n", "case", "file KiB", "verify ms", "peak MiB", "ratio", "result");
  double baseline = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path book = *work / ("book-" + std::to_string(i));
    cases[i].make(book);
    auto run = platform::run_process({argv[0], "--verify", book.string()});
    if (!run) return 1;
    std::istringstream in(run->out);
    double ms = 0;
    long kib = 0;
    std::string result;
    in >> ms >> kib;
    // The message may contain spaces, so the rest of the line is taken whole, including the
    // leading space.
    std::getline(in, result);
    if (i == 0) baseline = static_cast<double>(kib);
    std::printf("%-40s %10ju %9.0f %8.1f %7.2f %s\n", cases[i].name.c_str(), fs::file_size(book) / 1024, ms,
                static_cast<double>(kib) / 1024.0, static_cast<double>(kib) / baseline, result.c_str());
    // Only the package goes here; the honest source folders stay until the whole work folder is
    // removed at the end.
    fs::remove(book);
  }
  fs::remove_all(*work);
  return 0;
}
