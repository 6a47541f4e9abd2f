/*
 * Supplies the scratch directories, file helpers and hand-built packages that tests work on. The
 * package builder keeps two things in step: a growing buffer of sealed bytes and a manifest whose
 * records point into it by offset. Adding a file appends to both, so the order of calls fixes the
 * layout and the ids. Building then writes stub, data, sealed manifest and footer, and leaves the
 * builder unchanged.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <random>

namespace zeft::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("zeft-core-test-" + std::to_string(rd()));
    // create_directory returns false when the name already exists, so a clash leads to another
    // random name instead of sharing a directory.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports failure without a filesystem exception, which must not escape
  // a destructor.
  fs::remove_all(path_, ec);
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes random_data(std::size_t n, unsigned seed) {
  // The same seed gives the same bytes on each run, so a failing test can be repeated.
  std::mt19937_64 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

void write_file(const fs::path& path, const Bytes& data) {
  // Creates missing parents, so a nested path such as "assets/img/a.png" can be written directly.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, std::string_view text) { write_file(path, bytes_of(text)); }

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened yields empty Bytes, not an error.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

BookDir::BookDir() {
  fs::create_directories(root());
  write_file(root() / "index.html", "<!doctype html><title>Book</title><p>hello</p>");
  write_file(runner(), kRunnerBytes);
}

void BookDir::add(std::string_view rel, const Bytes& data) const { write_file(root() / rel, data); }
void BookDir::add(std::string_view rel, std::string_view text) const { write_file(root() / rel, text); }

PackOptions BookDir::options() const {
  PackOptions o;
  o.input_dir = root();
  o.runner_path = runner();
  o.output_path = output();
  o.title = "Test Book";
  o.author = "Tester";
  o.width = 1280;
  o.height = 800;
  return o;
}

Bytes zstd_compress(const Bytes& in, int level) {
  // ZSTD_compressBound is the worst-case size, so incompressible input still fits; the buffer is
  // cut to the real length afterwards.
  Bytes out(ZSTD_compressBound(in.size()));
  const std::size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), level);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

Bytes zstd_compress_unsized(const Bytes& in) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  Bytes out(ZSTD_compressBound(in.size()) + 64);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  std::size_t left = 0;
  // With ZSTD_e_end the return value is the amount still to be flushed, so zero means the frame is
  // complete. An error code is also nonzero and needs its own test to end the loop.
  do {
    left = ZSTD_compressStream2(ctx, &output, &input, ZSTD_e_end);
  } while (left != 0 && !ZSTD_isError(left));
  ZSTD_freeCCtx(ctx);
  out.resize(output.pos);
  return out;
}

RawPackage::RawPackage(std::uint16_t version) {
  // Fixed id and key patterns (key bytes 1, 8, 15 and so on) make the package contents repeatable.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 1);
  manifest.format_version = version;
  manifest.package_id = id;
  manifest.metadata = {"Raw", "", 1280, 800, std::nullopt};
  manifest.entry_path = "index.html";
}

// Stores the content as one sealed block. Length and hash describe the plain content before
// compression, while encrypted_len is the sealed size. The returned reference is the stored
// record, so a test can alter it before building.
FileRecord& RawPackage::add_block_file(std::string path, const Bytes& content, bool compress) {
  FileRecord f;
  f.id = manifest.files.size() + 1;
  f.path = std::move(path);
  f.mime = std::string(media_type_for_path(f.path));
  // Must be read before the sealed bytes are appended, since the current end of data is where this
  // file starts.
  f.offset = data.size();
  f.original_len = content.size();
  f.compressed = compress;
  // The last byte follows the file id, so files 1 and 2 do not share a nonce under the one key.
  f.nonce = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, static_cast<std::uint8_t>(f.id)};
  f.hash = crypto::sha256(content);
  const Bytes payload = compress ? zstd_compress(content) : content;
  auto sealed = crypto::aes_gcm_seal(key, f.nonce, file_aad(id, f.id), payload);
  f.encrypted_len = sealed->size();
  data.insert(data.end(), sealed->begin(), sealed->end());
  manifest.files.push_back(f);
  return manifest.files.back();
}

// Records declared_len and hash as given, without comparing them to the payload, so a test can
// make a chunk whose record lies. The file's encrypted_len grows here, but its original_len and
// hash stay the caller's job.
void RawPackage::append_forged_chunk(FileRecord& file, const Bytes& payload, bool compressed,
                                     std::uint32_t declared_len, const Sha256Digest& hash) {
  ChunkRecord c;
  c.offset = data.size();
  c.original_len = declared_len;
  c.compressed = compressed;
  c.nonce = {
      9, 9, 9, 9, 9, 9, 9, 9, 9, 9, static_cast<std::uint8_t>(file.id), static_cast<std::uint8_t>(file.chunks.size())};
  c.hash = hash;
  // The chunk index is the count before push_back, so the first chunk is sealed as 0. Pushing the
  // record earlier would shift the index bound into the sealed data.
  auto sealed = crypto::aes_gcm_seal(key, c.nonce, chunk_aad(id, file.id, file.chunks.size()), payload);
  c.encrypted_len = sealed->size();
  data.insert(data.end(), sealed->begin(), sealed->end());
  file.encrypted_len += c.encrypted_len;
  file.chunks.push_back(c);
}

FileRecord& RawPackage::add_repeated_chunk_file(std::string path, const Bytes& chunk, std::size_t count,
                                                bool compress) {
  FileRecord f;
  f.id = manifest.files.size() + 1;
  f.path = std::move(path);
  f.mime = std::string(media_type_for_path(f.path));
  f.offset = data.size();
  f.original_len = std::uint64_t{chunk.size()} * count;
  crypto::Sha256 whole;
  // Compression happens once, but each copy is sealed again because its index changes the nonce
  // and the associated data. The whole-file hash is fed chunk by chunk, so the full content is
  // never held in memory.
  const Bytes payload = compress ? zstd_compress(chunk) : chunk;
  const Sha256Digest chunk_hash = crypto::sha256(chunk);
  for (std::size_t i = 0; i < count; ++i) {
    whole.update(chunk);
    append_forged_chunk(f, payload, compress, static_cast<std::uint32_t>(chunk.size()), chunk_hash);
  }
  f.hash = whole.finish();
  manifest.files.push_back(f);
  return manifest.files.back();
}

FileRecord& RawPackage::add_chunked_file(std::string path, const Bytes& content, std::vector<std::size_t> sizes,
                                         bool compress) {
  FileRecord f;
  f.id = manifest.files.size() + 1;
  f.path = std::move(path);
  f.mime = std::string(media_type_for_path(f.path));
  f.offset = data.size();
  f.original_len = content.size();
  f.hash = crypto::sha256(content);
  std::size_t at = 0;
  for (std::size_t i = 0; at < content.size(); ++i) {
    // Sizes are clipped to what remains, and once they run out the rest becomes one chunk. Ten
    // bytes with sizes {4, 3} give 4, 3, 3; with {4, 20} they give 4, 6. Empty content makes no
    // chunks.
    const std::size_t n = i < sizes.size() ? std::min(sizes[i], content.size() - at) : content.size() - at;
    const Bytes plain(content.begin() + static_cast<std::ptrdiff_t>(at),
                      content.begin() + static_cast<std::ptrdiff_t>(at + n));
    append_forged_chunk(f, compress ? zstd_compress(plain) : plain, compress, static_cast<std::uint32_t>(n),
                        crypto::sha256(plain));
    at += n;
  }
  manifest.files.push_back(f);
  return manifest.files.back();
}

// Takes the JSON as raw bytes, so a test can seal a manifest that the serializer would not
// produce. A footer_version of 0 means the manifest's own version; another value can make the two
// disagree.
Bytes RawPackage::build_with_manifest_json(const Bytes& json, std::uint16_t footer_version) const {
  Bytes out = stub;
  PackageFooter footer;
  footer.version = footer_version != 0 ? footer_version : manifest.format_version;
  footer.footer_len = kFooterLen;
  footer.data_offset = stub.size();
  out.insert(out.end(), data.begin(), data.end());
  footer.data_len = data.size();
  // Taken after the data is appended: a 100-byte stub and 50 bytes of data give data_offset 100
  // and manifest_offset 150.
  footer.manifest_offset = out.size();
  footer.package_id = id;
  footer.key_nonce = {5, 4, 3, 2, 1, 0, 5, 4, 3, 2, 1, 0};
  footer.wrapped_key = *wrap_content_key(id, footer.key_nonce, key);
  // Covers the plain JSON, not the sealed bytes.
  footer.manifest_hash = crypto::sha256(json);
  const Nonce manifest_nonce{42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42, 42};
  auto sealed = crypto::aes_gcm_seal(key, manifest_nonce, manifest_aad(), json);
  out.insert(out.end(), manifest_nonce.begin(), manifest_nonce.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  // The nonce is stored in front of the sealed manifest, so the length counts both.
  footer.manifest_len = kNonceLen + sealed->size();
  // Encoded last because it holds the offsets, lengths and hash worked out above.
  const auto encoded = encode_footer(footer);
  out.insert(out.end(), encoded.begin(), encoded.end());
  return out;
}

Bytes RawPackage::build(std::uint16_t footer_version) const {
  return build_with_manifest_json(*serialize_manifest(manifest), footer_version);
}

}  // namespace zeft::test
