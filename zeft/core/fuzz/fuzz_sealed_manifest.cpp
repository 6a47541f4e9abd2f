// The fuzz input is the plain manifest: the harness seals it (content key,
// key wrap, manifest hash, footer) into a book program whose data region holds
// one chunk per seed record, so mutations reach the manifest reader, the
// index checks and the read and verify paths behind the encryption.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zeft/container.hpp"
#include "zeft/crypto.hpp"
#include "zeft/reader.hpp"

namespace {

// Fixed identity, so that seeds can name the package id and chunk nonces.
constexpr zeft::PackageId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr zeft::ContentKey kKey = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                   7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
constexpr zeft::Nonce kNonce = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
constexpr std::string_view kStub = "stub";

const std::filesystem::path& scratch_path() {
  static const std::filesystem::path path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zeft-fuzz-sealed-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { std::filesystem::remove(scratch_path()); });
    return std::filesystem::path(tmpl);
  }();
  return path;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Chunk 0 of files 1 and 2: "<html></html>" stored plain, at data offsets 0 and 29.
std::vector<std::uint8_t> data_region() {
  static const std::string page = "<html></html>";
  std::vector<std::uint8_t> data;
  for (std::uint64_t id : {1, 2}) {
    const auto aad = zeft::chunk_aad(kId, id, 0);
    auto sealed = zeft::crypto::aes_gcm_seal(
        kKey, kNonce, aad, std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
    if (!sealed) std::abort();
    append(data, *sealed);
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* plain, std::size_t size) {
  static const std::vector<std::uint8_t> data = data_region();
  std::vector<std::uint8_t> file(kStub.begin(), kStub.end());
  zeft::PackageFooter footer;
  footer.version = zeft::kFormatVersion2;
  footer.footer_len = zeft::kFooterLen;
  footer.data_offset = file.size();
  append(file, data);
  footer.data_len = data.size();
  footer.manifest_offset = file.size();
  footer.package_id = kId;
  const zeft::Nonce key_nonce = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  auto wrapped = zeft::wrap_content_key(kId, key_nonce, kKey);
  if (!wrapped) std::abort();
  footer.key_nonce = key_nonce;
  footer.wrapped_key = *wrapped;
  const std::span<const std::uint8_t> manifest(plain, size);
  footer.manifest_hash = zeft::crypto::sha256(manifest);
  auto sealed = zeft::crypto::aes_gcm_seal(kKey, kNonce, zeft::manifest_aad(), manifest);
  if (!sealed) std::abort();
  append(file, kNonce);
  append(file, *sealed);
  footer.manifest_len = zeft::kNonceLen + sealed->size();
  append(file, zeft::encode_footer(footer));

  const auto& path = scratch_path();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size()) std::abort();
  std::fclose(f);

  auto package = zeft::open_package(path);
  if (!package) return 0;
  for (const zeft::FileRecord& record : package->files) {
    auto resource = zeft::read_resource(*package, record.path);
    if (resource && resource->bytes.size() != record.original_len) std::abort();
  }
  (void)zeft::verify_all_resources(*package);
  return 0;
}
