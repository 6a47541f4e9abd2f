#include "zeft/writer.hpp"

#include <sys/stat.h>

#include <limits>
#include <map>
#include <system_error>
#include <vector>

#include "codec.hpp"
#include "dir_walk.hpp"
#include "file_io.hpp"
#include "source_chunks.hpp"
#include "zeft/container.hpp"
#include "zeft/crypto.hpp"
#include "zeft/resource_path.hpp"
#include "zeft/secure.hpp"

namespace zeft {
namespace {

namespace fs = std::filesystem;

static_assert(kChunkSize == kMaxChunkLen, "readers refuse chunks larger than the writer's");

// A book program is a program: the staging file is created executable.
constexpr unsigned kOutputMode = 0755;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

PackageError fs_error(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return PackageError::io(std::string(what) + " " + path.string() + ": " + ec.message());
}

// A file name as text; every ill-formed UTF-8 sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const auto b0 = static_cast<unsigned char>(raw[i]);
    std::size_t len = b0 < 0x80 ? 1 : (b0 >= 0xC2 && b0 <= 0xDF) ? 2 : (b0 >= 0xE0 && b0 <= 0xEF) ? 3
                                : (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : 0;
    bool ok = len != 0 && i + len <= raw.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(raw[i + k]);
      unsigned char lo = 0x80, hi = 0xBF;
      if (k == 1) {  // exclude overlongs, surrogates and code points above U+10FFFF
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
      }
      ok = b >= lo && b <= hi;
    }
    if (ok) {
      out.append(raw.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// Relative path text of a walked file, checked name by name.
PackageResult<std::string> resource_path_of(const fs::path& relative) {
  std::string joined;
  for (const fs::path& component : relative) {
    const std::string& raw = component.native();
    if (component.has_root_name() || component.has_root_directory() || raw.empty() || raw == "." || raw == "..") {
      return std::unexpected(PackageError::unsafe_path(lossy_utf8(relative.native())));
    }
    std::string name = lossy_utf8(raw);
    if (name.find_first_of(std::string_view("/:\\\0", 4)) != std::string::npos) {
      return std::unexpected(PackageError::unsafe_path(name));
    }
    if (!joined.empty()) joined += '/';
    joined += name;
  }
  if (auto valid = validate_resource_path(joined); !valid) return std::unexpected(valid.error());
  return joined;
}

struct Keys {
  PackageId package_id{};
  ContentKey content_key{};
  Nonce key_nonce{};
  WrappedKey wrapped_key{};
  ~Keys() { secure_zero(content_key); }
};

class PackageWriter {
 public:
  PackageWriter(const Keys& keys, detail::File& out) : keys_(keys), out_(out), compressor_(kZstdLevel) {}

  PackageResult<void> append(std::span<const std::uint8_t> bytes) {
    if (auto r = out_.write_all(bytes); !r) return r;
    position_ += bytes.size();
    return {};
  }

  std::uint64_t position() const { return position_; }
  void set_position(std::uint64_t p) { position_ = p; }

  PackageResult<FileRecord> write_file(std::uint64_t id, const std::string& path, const fs::path& source,
                                       std::uint64_t data_offset, std::uint64_t& source_bytes) {
    auto in = detail::File::open_regular(source);
    if (!in) return std::unexpected(in.error());
    auto size = in->size();
    if (!size) return std::unexpected(size.error());

    FileRecord record;
    record.id = id;
    record.path = path;
    record.mime = std::string(media_type_for_path(path));
    record.original_len = *size;
    record.offset = position_ - data_offset;
    source_bytes = saturating_add(source_bytes, *size);

    crypto::Sha256 whole;
    std::uint64_t index = 0;
    auto stored = detail::read_source_chunks(
        *in, record.original_len, buffer_, source, [&](std::span<const std::uint8_t> plain) -> PackageResult<void> {
          whole.update(plain);
          auto chunk = write_chunk(id, index++, plain, data_offset);
          secure_zero(buffer_.data(), plain.size());  // plain views buffer_
          if (!chunk) return std::unexpected(chunk.error());
          record.encrypted_len = saturating_add(record.encrypted_len, chunk->encrypted_len);
          record.chunks.push_back(*chunk);
          return {};
        });
    if (!stored) return std::unexpected(stored.error());
    record.hash = whole.finish();
    return record;
  }

  static PackageError random_failed() { return PackageError::io("the system random source failed"); }

 private:
  // Compresses (when worth it), encrypts and appends one chunk.
  PackageResult<ChunkRecord> write_chunk(std::uint64_t file_id, std::uint64_t index,
                                         std::span<const std::uint8_t> plain, std::uint64_t data_offset) {
    if (plain.size() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(PackageError::invalid("resource chunk is too large"));
    }
    ChunkRecord chunk;
    chunk.original_len = static_cast<std::uint32_t>(plain.size());
    chunk.hash = crypto::sha256(plain);
    std::span<const std::uint8_t> payload = plain;
    if (plain.size() >= kCompressionThreshold) {
      if (auto r = compressor_.compress(plain, packed_); !r) return std::unexpected(r.error());
      if (!packed_.empty() && packed_.size() < plain.size()) {
        payload = packed_;
        chunk.compressed = true;
      }
    }
    if (!crypto::random_bytes(chunk.nonce)) return std::unexpected(random_failed());
    const auto aad = chunk_aad(keys_.package_id, file_id, index);
    auto sealed = crypto::aes_gcm_seal(keys_.content_key, chunk.nonce, aad, payload);
    secure_zero(packed_.data(), packed_.capacity());
    if (!sealed) return std::unexpected(sealed.error());
    chunk.offset = position_ - data_offset;
    chunk.encrypted_len = sealed->size();
    if (auto r = append(*sealed); !r) return std::unexpected(r.error());
    return chunk;
  }

  const Keys& keys_;
  detail::File& out_;
  detail::Compressor compressor_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kChunkSize);
  std::vector<std::uint8_t> packed_;
  std::uint64_t position_ = 0;
};

PackageResult<void> copy_runner(const fs::path& runner, PackageWriter& writer) {
  auto in = detail::File::open_regular(runner);
  if (!in) return std::unexpected(in.error());
  std::vector<std::uint8_t> buf(1 << 20);
  while (true) {
    auto n = in->read_fill(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return {};
    if (auto r = writer.append(std::span(buf).first(*n)); !r) return r;
  }
}

PackageResult<PackSummary> write_package(const fs::path& staging, const PackOptions& options,
                                         const std::map<std::string, fs::path>& files, const Keys& keys) {
  auto out = detail::File::create_new(staging, kOutputMode);
  if (!out) return std::unexpected(out.error());
  PackageWriter writer(keys, *out);
  if (auto r = copy_runner(options.runner_path, writer); !r) return std::unexpected(r.error());
  const std::uint64_t data_offset = writer.position();

  Manifest manifest;
  manifest.format_version = kFormatVersion2;
  manifest.package_id = keys.package_id;
  manifest.metadata = build_book_metadata(options);
  manifest.entry_path = std::string(kEntryPath);
  manifest.files.reserve(files.size());
  std::uint64_t source_bytes = 0;
  std::uint64_t id = 1;
  for (const auto& [path, source] : files) {
    auto record = writer.write_file(id++, path, source, data_offset, source_bytes);
    if (!record) return std::unexpected(record.error());
    manifest.files.push_back(std::move(*record));
  }

  PackageFooter footer;
  footer.version = kFormatVersion2;
  footer.footer_len = kFooterLen;
  footer.data_offset = data_offset;
  footer.manifest_offset = writer.position();
  footer.data_len = footer.manifest_offset - data_offset;
  footer.package_id = keys.package_id;
  footer.key_nonce = keys.key_nonce;
  footer.wrapped_key = keys.wrapped_key;

  auto json = serialize_manifest(manifest);
  if (!json) return std::unexpected(json.error());
  // Readers refuse a larger manifest region, so such a book would not open.
  if (json->size() + kNonceLen + kTagLen > kMaxManifestLen) {
    return std::unexpected(PackageError::invalid("manifest is too large"));
  }
  footer.manifest_hash = crypto::sha256(*json);
  Nonce manifest_nonce{};
  if (!crypto::random_bytes(manifest_nonce)) return std::unexpected(PackageWriter::random_failed());
  auto sealed = crypto::aes_gcm_seal(keys.content_key, manifest_nonce, manifest_aad(), *json);
  if (!sealed) return std::unexpected(sealed.error());
  if (auto r = writer.append(manifest_nonce); !r) return std::unexpected(r.error());
  if (auto r = writer.append(*sealed); !r) return std::unexpected(r.error());
  footer.manifest_len = kNonceLen + sealed->size();

  const auto encoded = encode_footer(footer);
  if (auto r = writer.append(encoded); !r) return std::unexpected(r.error());
  if (auto r = out->sync(); !r) return std::unexpected(r.error());
  auto size = out->size();
  if (!size) return std::unexpected(size.error());

  PackSummary summary;
  summary.output_path = options.output_path;
  summary.file_count = manifest.files.size();
  summary.source_bytes = source_bytes;
  summary.output_bytes = *size;
  return summary;
}

PackageResult<std::map<std::string, fs::path>> collect_files(const fs::path& root) {
  auto walked = detail::walk_regular_files(root);
  if (!walked) return std::unexpected(walked.error());
  std::map<std::string, fs::path> files;
  for (detail::WalkedFile& file : *walked) {
    if (file.relative_path.empty()) return std::unexpected(PackageError::invalid("failed to calculate input relative path"));
    auto path = resource_path_of(file.relative_path);
    if (!path) return std::unexpected(path.error());
    const std::string key = *path;
    if (!files.emplace(key, std::move(file.full_path)).second) {
      return std::unexpected(PackageError::invalid("duplicate resource: " + key));
    }
  }
  return files;
}

}  // namespace

fs::path staging_path_for(const fs::path& output_path) {
  fs::path staging = output_path;
  staging.replace_extension(kStagingExtension);
  return staging;
}

PackageResult<PackSummary> pack_book(const PackOptions& options) {
  std::error_code ec;
  if (!fs::is_regular_file(options.runner_path, ec)) {
    return std::unexpected(PackageError::invalid("runner template does not exist: " + options.runner_path.string()));
  }
  if (!fs::exists(options.input_dir, ec)) {
    return std::unexpected(PackageError::invalid("input directory does not exist: " + options.input_dir.string()));
  }
  const fs::path root = fs::canonical(options.input_dir, ec);
  if (ec) return std::unexpected(fs_error("cannot resolve", options.input_dir, ec));
  if (!fs::is_directory(root, ec)) {
    return std::unexpected(PackageError::invalid("input is not a directory: " + options.input_dir.string()));
  }

  auto files = collect_files(root);
  if (!files) return std::unexpected(files.error());
  if (!files->contains(std::string(kEntryPath))) return std::unexpected(PackageError::missing_entry());

  Keys keys;
  if (!crypto::random_bytes(keys.package_id) || !crypto::random_bytes(keys.content_key) ||
      !crypto::random_bytes(keys.key_nonce)) {
    return std::unexpected(PackageWriter::random_failed());
  }
  auto wrapped = wrap_content_key(keys.package_id, keys.key_nonce, keys.content_key);
  if (!wrapped) return std::unexpected(wrapped.error());
  keys.wrapped_key = *wrapped;

  const fs::path& output = options.output_path;
  const fs::path staging = staging_path_for(output);
  // Deleting "the staging file" would otherwise delete the output itself.
  if (staging == output) {
    return std::unexpected(PackageError::invalid("output path ends in the staging extension: " + output.string()));
  }
  // A directory at the output is the user's, never replaced by the book.
  if (fs::is_directory(fs::symlink_status(output, ec))) {
    return std::unexpected(PackageError::invalid("output is a directory: " + output.string()));
  }
  const fs::path parent = output.parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return std::unexpected(fs_error("cannot create directory", parent, ec));
  }
  if (fs::exists(fs::symlink_status(staging, ec))) {
    fs::remove(staging, ec);
    if (ec) return std::unexpected(fs_error("cannot remove", staging, ec));
  }

  auto summary = write_package(staging, options, *files, keys);
  secure_zero(keys.content_key);
  if (!summary) {
    fs::remove(staging, ec);  // best effort; the write failure is what counts
    return std::unexpected(summary.error());
  }

  // The rename replaces a previous book program atomically, so it stays whole
  // until the new one is complete. A directory that appeared at the output
  // meanwhile makes the rename fail; no failure leaves the staging file behind.
  if (fs::is_directory(fs::symlink_status(output, ec))) {
    fs::remove(staging, ec);
    return std::unexpected(PackageError::invalid("output is a directory: " + output.string()));
  }
  fs::rename(staging, output, ec);
  if (ec) {
    const PackageError failed = fs_error("cannot rename", staging, ec);
    fs::remove(staging, ec);
    return std::unexpected(failed);
  }
  return summary;
}

}  // namespace zeft
