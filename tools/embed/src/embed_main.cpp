// qv-embed-assets: walks a page tree and emits a C++ source holding it as the
// studio's asset table (Brotli per distinct file, perfect-hash lookup).
//
//   qv-embed-assets <tree> <out.cpp> <out.bin> <function-name>
//
// <out.bin> holds the concatenated Brotli streams; <out.cpp> pulls it in with
// .incbin and defines `const qv::AssetTable& <function-name>()`.
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>

#include "platform/mime.hpp"
#include "qv/embedded_assets.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // "/a/b.js"
  std::string bytes;
  std::size_t blob = 0;
};

struct Blob {
  std::string sha256;  // raw digest
  const std::string* bytes = nullptr;
  std::string stored;
  std::uint64_t offset = 0;
};

std::string sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string csp_hash(const std::string& data) { return "'sha256-" + base64(sha256(data)) + "'"; }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The contents of the page's inline <script> elements (those without src).
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  const std::string low = lower(html);
  std::size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = low.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = low.substr(pos, tag_end - pos);
    const std::size_t close = low.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool external = tag.find(" src=") != std::string::npos || tag.find("\tsrc=") != std::string::npos ||
                          tag.find("\nsrc=") != std::string::npos;
    const bool data_block =
        tag.find("application/json") != std::string::npos || tag.find("importmap") != std::string::npos;
    if (!external && !data_block) out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close + 1;
  }
  return out;
}

std::string page_csp(const std::string& html) {
  std::string csp = "script-src 'self' 'wasm-unsafe-eval'";
  for (const auto& script : inline_scripts(html)) csp += " " + csp_hash(script);
  csp += "; object-src 'none'";
  return csp;
}

std::string c_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> displacements;
  std::vector<std::size_t> slot_of;  // file index -> slot
};

std::optional<PerfectHash> build_hash(const std::vector<File>& files) {
  const std::size_t n = files.size();
  PerfectHash ph;
  ph.slot_of.assign(n, 0);
  if (n == 0) return ph;
  const std::size_t buckets = std::max<std::size_t>(1, (n + 4) / 5);
  std::mt19937_64 rng(0x51A7E5EEDull);
  for (int attempt = 0; attempt < 64; ++attempt) {
    ph.seed = rng();
    std::vector<std::vector<std::size_t>> members(buckets);
    std::vector<std::uint64_t> hashes(n);
    for (std::size_t i = 0; i < n; ++i) {
      hashes[i] = qv::asset_path_hash(files[i].path, ph.seed);
      members[hashes[i] % buckets].push_back(i);
    }
    std::vector<std::size_t> order(buckets);
    for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].size() > members[b].size(); });
    std::vector<bool> taken(n, false);
    ph.displacements.assign(buckets, 0);
    bool ok = true;
    for (std::size_t b : order) {
      if (members[b].empty()) continue;
      bool placed = false;
      for (std::uint32_t d = 0; d < 4'000'000 && !placed; ++d) {
        std::vector<std::size_t> slots;
        bool clash = false;
        for (std::size_t i : members[b]) {
          std::size_t s = qv::asset_slot_mix(hashes[i], d) % n;
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            clash = true;
            break;
          }
          slots.push_back(s);
        }
        if (clash) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          ph.slot_of[members[b][k]] = slots[k];
        }
        ph.displacements[b] = d;
        placed = true;
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return ph;
  }
  return std::nullopt;
}

int fail(const std::string& message) {
  std::cerr << "qv-embed-assets: " << message << "\n";
  return 1;
}

// Only rewrites a changed output, so that an unchanged tree does not recompile.
int write_if_changed(const fs::path& path, const std::string& text) {
  std::ifstream old(path, std::ios::binary);
  std::stringstream old_text;
  old_text << old.rdbuf();
  if (old && old_text.str() == text) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) return fail("cannot write " + path.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return fail("usage: qv-embed-assets <tree> <out.cpp> <out.bin> <function-name>");
  const fs::path root = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = argv[3];
  const std::string function = argv[4];

  std::error_code ec;
  if (!fs::is_directory(root, ec) || !fs::exists(root / "index.html", ec)) {
    return fail(root.string() +
                " is missing or has no index.html: build the pages first (cd web && npm ci && npm run build)");
  }

  std::vector<File> files;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail("cannot walk " + root.string() + ": " + ec.message());
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      std::cerr << "qv-embed-assets: skipping link " << it->path() << "\n";
      continue;
    }
    if (!fs::is_regular_file(status)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!in && !in.eof()) return fail("cannot read " + it->path().string());
    files.push_back({"/" + fs::relative(it->path(), root).generic_string(), buffer.str(), 0});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  // Identical files are stored once.
  std::vector<Blob> blobs;
  std::map<std::string, std::size_t> by_digest;
  for (auto& f : files) {
    std::string digest = sha256(f.bytes);
    auto [it, inserted] = by_digest.try_emplace(digest, blobs.size());
    if (inserted) blobs.push_back({digest, &f.bytes, {}, 0});
    f.blob = it->second;
  }

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto compress = [&] {
    for (std::size_t i; (i = next++) < blobs.size();) {
      const std::string& raw = *blobs[i].bytes;
      std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
      if (size == 0) size = raw.size() + 1024;
      blobs[i].stored.resize(size);
      if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                 reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                 reinterpret_cast<std::uint8_t*>(blobs[i].stored.data()))) {
        failed = true;
      }
      blobs[i].stored.resize(size);
    }
  };
  std::vector<std::thread> threads;
  const unsigned jobs = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < jobs; ++t) threads.emplace_back(compress);
  for (auto& t : threads) t.join();
  if (failed) return fail("Brotli compression failed");

  std::string bin;
  std::uint64_t offset = 0;
  for (auto& b : blobs) {
    b.offset = offset;
    bin += b.stored;
    offset += b.stored.size();
  }
  bin.push_back('\0');  // never an empty section
  if (auto r = write_if_changed(out_bin, bin); r != 0) return r;

  auto hash = build_hash(files);
  if (!hash) return fail("no perfect hash found");

  std::vector<const File*> by_slot(files.size(), nullptr);
  for (std::size_t i = 0; i < files.size(); ++i) by_slot[hash->slot_of[i]] = &files[i];

  std::ostringstream cpp;
  const std::string blob_symbol = "qv_asset_blob_" + function;
  cpp << "// Generated by qv-embed-assets from " << root.generic_string() << "; do not edit.\n"
      << "#include \"qv/embedded_assets.hpp\"\n\n"
      << "__asm__(\".pushsection .rodata." << blob_symbol << ",\\\"a\\\",@progbits\\n\"\n"
      << "        \".globl " << blob_symbol << "\\n\"\n"
      << "        \".hidden " << blob_symbol << "\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \"" << blob_symbol << ":\\n\"\n"
      << "        \".incbin " << c_string(c_string(fs::absolute(out_bin).string())).substr(1, std::string::npos) << "\n"
      << "        \"\\n\"\n"
      << "        \".popsection\\n\");\n"
      << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n"
      << "namespace {\n"
      << "constexpr qv::AssetEntry kEntries[] = {\n";
  std::vector<std::string> script_hashes;
  for (const File* f : by_slot) {
    const Blob& b = blobs[f->blob];
    const std::string low = lower(f->path);
    const bool page = ends_with(low, ".html") || ends_with(low, ".htm");
    cpp << "  {" << c_string(f->path) << ", " << b.offset << "u, " << b.stored.size() << "u, " << f->bytes.size()
        << "u, " << c_string(platform::content_type_for_path(f->path)) << ", "
        << (page ? c_string(page_csp(f->bytes)) : "nullptr") << "},\n";
    if (ends_with(low, ".js") || ends_with(low, ".mjs")) script_hashes.push_back(csp_hash(f->bytes));
  }
  if (files.empty()) cpp << "  {\"\", 0u, 0u, 0u, \"\", nullptr},\n";
  cpp << "};\nconstexpr std::uint32_t kDisplacements[] = {";
  for (auto d : hash->displacements) cpp << d << "u, ";
  if (hash->displacements.empty()) cpp << "0u";
  cpp << "};\nconstexpr const char* kScriptHashes[] = {";
  std::sort(script_hashes.begin(), script_hashes.end());
  for (const auto& h : script_hashes) cpp << c_string(h) << ", ";
  if (script_hashes.empty()) cpp << "nullptr";
  cpp << "};\n}  // namespace\n\n"
      << "const qv::AssetTable& " << function << "() {\n"
      << "  static const qv::AssetTable table{kEntries, " << files.size() << "u, " << blob_symbol
      << ", kDisplacements, " << hash->displacements.size() << "u, " << hash->seed << "ull, kScriptHashes, "
      << script_hashes.size() << "u};\n"
      << "  return table;\n}\n";

  if (auto r = write_if_changed(out_cpp, cpp.str()); r != 0) return r;
  std::cerr << "qv-embed-assets: " << files.size() << " files, " << blobs.size() << " distinct, " << offset
            << " bytes stored\n";
  return 0;
}
