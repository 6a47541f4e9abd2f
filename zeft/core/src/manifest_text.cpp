// Writing a manifest: the compact JSON text, handed on a record at a time.
#include "zeft/manifest.hpp"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace zeft {
namespace {

using nlohmann::json;

// The compact text written piece by piece, record by record, exactly as the
// JSON library would dump the whole tree (texts go through it one by one, so
// escaping and the refusal of invalid UTF-8 are its own).
class ManifestText {
 public:
  explicit ManifestText(const ManifestSink& sink) : sink_(sink) {}

  PackageResult<void> write(const Manifest& m) {
    put("{\"format_version\":");
    number(m.format_version);
    put(",\"package_id\":");
    bytes(m.package_id);
    put(",\"metadata\":{\"title\":");
    text(m.metadata.title);
    put(",\"author\":");
    text(m.metadata.author);
    put(",\"width\":");
    number(m.metadata.width);
    put(",\"height\":");
    number(m.metadata.height);
    put(",\"icon_path\":");
    if (m.metadata.icon_path) {
      text(*m.metadata.icon_path);
    } else {
      put("null");
    }
    put("},\"entry_path\":");
    text(m.entry_path);
    put(",\"files\":[");
    for (std::size_t i = 0; i < m.files.size(); ++i) {
      if (i != 0) put(",");
      file(m.files[i]);
      // Hand the text on a record at a time, so it never piles up.
      if (auto r = flush(); !r) return r;
    }
    put("]}");
    return flush();
  }

 private:
  void file(const FileRecord& f) {
    put("{\"id\":");
    number(f.id);
    put(",\"path\":");
    text(f.path);
    put(",\"mime\":");
    text(f.mime);
    put(",\"offset\":");
    number(f.offset);
    put(",\"encrypted_len\":");
    number(f.encrypted_len);
    put(",\"original_len\":");
    number(f.original_len);
    put(",\"compressed\":");
    put(f.compressed ? "true" : "false");
    put(",\"nonce\":");
    bytes(f.nonce);
    put(",\"hash\":");
    bytes(f.hash);
    put(",\"chunks\":[");
    for (std::size_t i = 0; i < f.chunks.size(); ++i) {
      const ChunkRecord& c = f.chunks[i];
      put(i == 0 ? "{\"offset\":" : ",{\"offset\":");
      number(c.offset);
      put(",\"encrypted_len\":");
      number(c.encrypted_len);
      put(",\"original_len\":");
      number(c.original_len);
      put(",\"compressed\":");
      put(c.compressed ? "true" : "false");
      put(",\"nonce\":");
      bytes(c.nonce);
      put(",\"hash\":");
      bytes(c.hash);
      put("}");
    }
    put("]}");
  }

  void put(std::string_view piece) { buf_.append(piece); }
  void number(std::uint64_t v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    buf_.append(digits, end);
  }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& a) {
    buf_ += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0) buf_ += ',';
      number(a[i]);
    }
    buf_ += ']';
  }
  void text(const std::string& t) { buf_ += json(t).dump(); }  // throws on invalid UTF-8
  PackageResult<void> flush() {
    auto r = sink_(buf_);
    buf_.clear();
    return r;
  }

  const ManifestSink& sink_;
  std::string buf_;
};

}  // namespace

PackageResult<void> write_manifest_text(const Manifest& manifest, const ManifestSink& sink) {
  try {
    return ManifestText(sink).write(manifest);
  } catch (const std::exception& e) {
    // Invalid UTF-8 in a text field, or memory exhaustion.
    return std::unexpected(PackageError::json(e.what()));
  }
}

PackageResult<std::vector<std::uint8_t>> serialize_manifest(const Manifest& manifest) {
  std::vector<std::uint8_t> out;
  auto r = write_manifest_text(manifest, [&](std::string_view piece) -> PackageResult<void> {
    out.insert(out.end(), piece.begin(), piece.end());
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace zeft
